// Image scaling of the file-system service: the bound test, the scale and its
// rounding, and the output format chosen by the extension.
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "Services/OVBRGFileSystemDelegate.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// A plain image of the size, written by gdk-pixbuf itself.
std::string MakeImage(const TempDir& dir, int width, int height, const char* name = "source.png") {
    // No alpha channel and 8 bits per sample. The fill colour has no effect on the tests, which
    // look at size and format alone.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    std::string path = dir.file(name);
    // The first nullptr declines error details, the second ends the list of save options that
    // gdk-pixbuf expects.
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    return path;
}

// Zeros and an empty format are what remains when SizeOf meets a file that is not a known image.
struct ImageSize {
    int width = 0;
    int height = 0;
    std::string format;
};

ImageSize SizeOf(const std::string& path) {
    ImageSize size;
    // The format belongs to gdk-pixbuf and must not be freed, whereas the name fetched from it is
    // a new string that needs g_free. The format is found from the contents, not from the
    // extension.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &size.width, &size.height);
    if (format != nullptr) {
        gchar* name = gdk_pixbuf_format_get_name(format);
        size.format = name;
        g_free(name);
    }
    return size;
}

struct ScaleCase {
    int width, height, maxWidth, maxHeight;
    int expectedWidth, expectedHeight;
};

TEST(ImageScalingTest, ScalesDownToTheBoundKeepingTheRatio) {
    // The smaller of the two ratios sets the scale for both sides. For 2000x1000 within 500x500
    // they are 0.25 and 0.5, so 0.25 gives 500x250. For 800x100 within 400x1000 they are 0.5 and
    // 10, which gives 400x50.
    const ScaleCase cases[] = {
        {2000, 1000, 500, 500, 500, 250},
        {1000, 3000, 600, 600, 200, 600},
        // 2.5 rounds away from zero.
        {10, 5, 5, 5, 5, 3},
        // Only one side over the bound is enough.
        {800, 100, 400, 1000, 400, 50},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A new folder for each case, so that an "out.png" from the case before cannot pass for
        // this one's result.
        TempDir dir;
        OVBRGFileSystemDelegate fs;
        ASSERT_TRUE(fs.scaleImage(MakeImage(dir, c.width, c.height), dir.file("out.png"), c.maxWidth, c.maxHeight));
        ImageSize size = SizeOf(dir.file("out.png"));
        EXPECT_EQ(size.width, c.expectedWidth);
        EXPECT_EQ(size.height, c.expectedHeight);
    }
}

TEST(ImageScalingTest, WritesNothingWhenNoScalingIsNeeded) {
    TempDir dir;
    OVBRGFileSystemDelegate fs;
    // False covers "nothing to do" as well as failure. The next line shows that a side equal to
    // the bound is not over it: 500x500 within 500x500 is left alone.
    EXPECT_FALSE(fs.scaleImage(MakeImage(dir, 400, 300), dir.file("out.png"), 500, 500));
    EXPECT_FALSE(fs.scaleImage(MakeImage(dir, 500, 500), dir.file("out.png"), 500, 500));
    EXPECT_FALSE(FileExists(dir.file("out.png")));
}

TEST(ImageScalingTest, ChoosesTheFormatByTheExtensionWithoutRegardToCase) {
    TempDir dir;
    OVBRGFileSystemDelegate fs;
    // Within 150x150 the ratios are 0.5 and 0.75, so each writable format must come out as
    // 150x100.
    const std::string source = MakeImage(dir, 300, 200);
    const struct {
        const char* name;
        const char* format;
    } writable[] = {{"a.PNG", "png"}, {"b.jpg", "jpeg"}, {"c.JPEG", "jpeg"}, {"d.bmp", "bmp"}, {"e.tiff", "tiff"}};
    for (const auto& w : writable) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(fs.scaleImage(source, dir.file(w.name), 150, 150));
        ImageSize size = SizeOf(dir.file(w.name));
        EXPECT_EQ(size.format, w.format);
        EXPECT_EQ(size.width, 150);
        EXPECT_EQ(size.height, 100);
    }
    // No GIF writer here, and no other format at all.
    for (const char* name : {"f.gif", "g.webp", "h", "i.tif"}) {
        // "h" has no extension at all, and "tif" is not accepted in place of "tiff". The refusal
        // must also leave no empty file behind.
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs.scaleImage(source, dir.file(name), 150, 150));
        EXPECT_FALSE(FileExists(dir.file(name)));
    }
}

TEST(ImageScalingTest, FailsForSourcesThatAreNoImages) {
    TempDir dir;
    OVBRGFileSystemDelegate fs;
    // The contents begin like a PNG, so a look at the first bytes alone would not be enough to
    // refuse them.
    WriteWholeFile(dir.file("fake.png"), "\x89PNG but not really");
    EXPECT_FALSE(fs.scaleImage(dir.file("fake.png"), dir.file("out.png"), 10, 10));
    EXPECT_FALSE(fs.scaleImage(dir.file("missing.png"), dir.file("out.png"), 10, 10));
    EXPECT_FALSE(FileExists(dir.file("out.png")));
}

}  // namespace

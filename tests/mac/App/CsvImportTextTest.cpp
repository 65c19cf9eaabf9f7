// The spreadsheet import's reading of text in the encodings files come in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "App/CsvImportText.h"
#include "support/TestSupport.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

TEST(CsvImportTextTest, EachEncodingComesBackAsUtf8) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain UTF-8", "a;\xC3\xA9\n", "a;\xC3\xA9\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "a,b", "a,b"},
        {"UTF-16 LE with its mark", Bytes({0xFF, 0xFE, 'a', 0, 0xE9, 0, ';', 0}), "a\xC3\xA9;"},
        {"UTF-16 BE with its mark", Bytes({0xFE, 0xFF, 0, 'a', 0, 0xE9}), "a\xC3\xA9"},
        {"UTF-16 LE without a mark", Bytes({'a', 0, ',', 0, 'b', 0, '\n', 0}), "a,b\n"},
        {"UTF-16 BE without a mark", Bytes({0, 'a', 0, ',', 0, 'b', 0, '\n'}), "a,b\n"},
        {"a pair above U+FFFF", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
        {"a lone surrogate and half a unit", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 'x', 0, 'y'}), replacement + "x" + replacement},
        {"UTF-32 LE with its mark", Bytes({0xFF, 0xFE, 0, 0, 0xE9, 0, 0, 0}), "\xC3\xA9"},
        {"Windows-1252", "Ann\xE9" "e \x80 \x81", "Ann\xC3\xA9" "e \xE2\x82\xAC " + replacement},
        {"UTF-8 with a broken mark sequence after it", "\xEF\xBB\xBF" "a\xFF", "a" + replacement},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeTextAsUtf8(c.bytes), c.text) << c.name;
}

TEST(CsvImportTextTest, ReadingFailsForWhatIsNoReadableFile) {
    ostrel::test::TempDir temp;
    ostrel::test::WriteWholeFile(temp.file("table.csv"), "x;y");
    TextFileReadError error;
    EXPECT_EQ(ReadTextFileAsUtf8(temp.file("table.csv"), &error), "x;y");
    for (const std::string& path : {temp.file("missing.csv"), temp.path()}) {
        EXPECT_EQ(ReadTextFileAsUtf8(path, &error), std::nullopt) << path;
        EXPECT_FALSE(error.failureReason.empty());
    }
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(temp.file("pipe.csv").c_str(), 0600), 0);
    EXPECT_EQ(ReadTextFileAsUtf8(temp.file("pipe.csv"), &error), std::nullopt);
}

}  // namespace

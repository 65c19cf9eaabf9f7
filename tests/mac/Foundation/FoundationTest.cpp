/*
 * Checks the helpers for text, paths, folders and errors by example, mostly with literal input
 * beside the exact result. The folder tests use real files in a temporary folder, and environment
 * variables are changed through a ScopedEnvironment. Much of what is fixed here is the edge:
 * whether a helper answers with empty text, with no value or with a default when the input is
 * absent, malformed or missing on disk.
 */
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/Base64Maker.h"
#include "Foundation/ErrorExtensions.h"
#include "Foundation/FileManagerExtensions.h"
#include "Foundation/GuidMaker.h"
#include "Foundation/PathComponents.h"
#include "Foundation/PlatformText.h"
#include "Foundation/StringExtensions.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

TEST(PlatformText, CutsAtNulAndRefusesBadUtf8) {
    // The explicit length 5 keeps the NUL and "cd" in the input; a plain literal would have ended
    // at "ab" by itself.
    EXPECT_EQ(ToNSString(std::string("ab\0cd", 5)), PlatformString("ab"));
    EXPECT_EQ(ToStdString(ToNSString(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(ToNSString(std::string("\xFF")), std::nullopt);
    // The three bytes would spell U+D800, which UTF-8 does not admit on its own.
    EXPECT_EQ(ToNSString(std::string("\xED\xA0\x80")), std::nullopt);  // a surrogate
    EXPECT_EQ(ToNSString(static_cast<const char*>(nullptr)), std::nullopt);
    EXPECT_EQ(ToNSString("caf\xC3\xA9\x7F"), PlatformString("caf\xC3\xA9\x7F"));
    EXPECT_EQ(ToStdString(std::nullopt), "");
    // Platform text may hold a NUL; it comes back whole.
    EXPECT_EQ(ToStdString(PlatformString(std::string("a\0b", 3))), std::string("a\0b", 3));
    // Absent text becomes "" instead of being dropped, so positions and count stay the same.
    EXPECT_EQ(ToStringVector({PlatformString("x"), std::nullopt}), (std::vector<std::string>{"x", ""}));
}

TEST(PlatformText, Base64AndGuidWrappers) {
    EXPECT_EQ(Base64Maker::encodeString(PlatformString("hi")), PlatformString("aGk="));
    EXPECT_EQ(Base64Maker::encodeString(std::nullopt), PlatformString(""));
    EXPECT_EQ(Base64Maker::decodeString(PlatformString("aGk=")), PlatformString("hi"));
    EXPECT_EQ(Base64Maker::decodeString(PlatformString("/w==")), std::nullopt);  // the byte FF
    // Decoded bytes meet the same rule as other text and are cut at the NUL, which leaves "a".
    EXPECT_EQ(Base64Maker::decodeString(PlatformString("YQBi")), PlatformString("a"));  // a, NUL, b

    PlatformString guid = GuidMaker::newGuidString();
    ASSERT_TRUE(guid);
    // Fixes upper-case digits and the grouping 8-4-4-4-12, but no version digit.
    EXPECT_TRUE(std::regex_match(*guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_NE(guid, GuidMaker::newGuidString());
}

TEST(PathComponents, FollowThePlatformRules) {
    struct Case {
        std::string path, last, extension, withoutLast, withoutExtension;
    };
    // Trailing slashes do not count as a component, and only the last dot starts an extension:
    // "scratch..tiff" keeps "scratch.". A leading dot starts none, while the final dot of "a."
    // gives an empty extension and is still removed. The doubled slash in "/a//b" survives
    // removing the extension, but not taking the parent.
    const Case cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
        {"/tmp/", "tmp", "", "/", "/tmp"},
        {"scratch///", "scratch", "", "", "scratch"},
        {"scratch.bundle/", "scratch.bundle", "bundle", "", "scratch"},
        {"scratch..tiff", "scratch..tiff", "tiff", "", "scratch."},
        {".tiff", ".tiff", "", "", ".tiff"},
        {"a.", "a.", "", "", "a"},
        {"/a//b", "b", "", "/a", "/a//b"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LastPathComponent(c.path), c.last);
        EXPECT_EQ(PathExtension(c.path), c.extension);
        EXPECT_EQ(DeletingLastPathComponent(c.path), c.withoutLast);
        EXPECT_EQ(DeletingPathExtension(c.path), c.withoutExtension);
    }
}

class FileManagerTest : public testing::Test {
protected:
    // Returns the path whether or not mkdir succeeded, so a folder that is already there does no
    // harm.
    std::string Folder(const std::string& name) {
        mkdir(dir_.file(name).c_str(), 0755);
        return dir_.file(name);
    }
    TempDir dir_;
};

TEST_F(FileManagerTest, SubFoldersAreMadeAndAnsweredTheSameEachTime) {
    ScopedEnvironment env;
    // Both base folders point into the temporary folder, which keeps the test away from the user's
    // own data.
    env.Set("XDG_DATA_HOME", dir_.file("data"));
    env.Set("XDG_CACHE_HOME", dir_.file("cache"));
    std::optional<std::string> first = applicationSupportSubFolderWithName("Templates", true);
    EXPECT_EQ(first, dir_.file("data/ostrel-sendral/Templates"));
    // The second call finds the folder in place and must not take that for a failure.
    EXPECT_EQ(applicationSupportSubFolderWithName("Templates", true), first);
    EXPECT_EQ(applicationCacheSubFolderWithName("OpenDocuments", true), dir_.file("cache/ostrel-sendral/OpenDocuments"));
    struct stat status {};
    EXPECT_EQ(stat(first->c_str(), &status), 0);

    // With false the path is still answered, but nothing is created on disk.
    EXPECT_EQ(applicationSupportSubFolderWithName("NotMade", false), dir_.file("data/ostrel-sendral/NotMade"));
    EXPECT_NE(access(dir_.file("data/ostrel-sendral/NotMade").c_str(), F_OK), 0);

    WriteWholeFile(dir_.file("file"), "");
    // A regular file cannot hold a folder, so there is no path to answer.
    EXPECT_EQ(subFolderOfParent(dir_.file("file"), "x", true), std::nullopt);
    EXPECT_EQ(subFolderOfParent("", "x", true), std::nullopt);  // never joined to ""
    env.Set("XDG_DATA_HOME", std::nullopt);
    env.Set("HOME", std::nullopt);
    // Without HOME the user database still names a home folder.
    EXPECT_EQ(HomeFolderPath().has_value(), true);
}

TEST_F(FileManagerTest, ModificationTimeSince2001WithFraction) {
    WriteWholeFile(dir_.file("file"), "");
    // Unix time 978307200 is the start of 2001 in UTC. Ten seconds more and 500000000 nanoseconds
    // make 10.5.
    const struct timespec times[2] = {{978307210, 500000000}, {978307210, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.file("file").c_str(), times, 0), 0);
    EXPECT_DOUBLE_EQ(lastModificationTimestampForPath(dir_.file("file")), 10.5);
    // A missing file gives 0.0, the same number as a file changed exactly at the start of 2001.
    EXPECT_DOUBLE_EQ(lastModificationTimestampForPath(dir_.file("missing")), 0.0);
}

TEST_F(FileManagerTest, ListsFoldersAndFilesByType) {
    std::string root = dir_.path();
    Folder("Doc.SCRIV");
    Folder("plain");
    WriteWholeFile(dir_.file("a.scriv"), "");
    WriteWholeFile(dir_.file("b.txt"), "");
    ASSERT_EQ(symlink(dir_.file("plain").c_str(), dir_.file("link").c_str()), 0);

    std::vector<std::string> folders = foldersInDirectory(root);
    // Compared as sets, because a directory is listed in no fixed order. The link counts as a
    // folder, since it leads to one.
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()),
              (std::set<std::string>{root + "/Doc.SCRIV", root + "/plain", root + "/link"}));
    // Only the file is found, although Doc.SCRIV is there too: folders are left out here. The
    // search by type below takes both and ignores case.
    EXPECT_EQ(filesInDirectory(root, "scriv"), std::vector<std::string>{root + "/a.scriv"});

    std::optional<std::vector<std::string>> names = filenamesForContentsOfType(PlatformString("Scriv"), root);
    ASSERT_TRUE(names);
    EXPECT_EQ(std::set<std::string>(names->begin(), names->end()), (std::set<std::string>{"Doc.SCRIV", "a.scriv"}));
    // No type means no filter, so all five entries count: two folders, two files and the link.
    EXPECT_EQ(pathsForContentsOfType(std::nullopt, root)->size(), 5u);
    EXPECT_EQ(pathsForContentsOfType(PlatformString("txt"), root), std::vector<std::string>{root + "/b.txt"});
    // A missing folder gives no list here, while foldersInDirectory answers with an empty one.
    EXPECT_EQ(pathsForContentsOfType(PlatformString("txt"), dir_.file("missing")), std::nullopt);
    EXPECT_TRUE(foldersInDirectory(dir_.file("missing")).empty());

    EXPECT_TRUE(pathHasReadAccess(root));
    EXPECT_TRUE(pathHasReadWriteAccess(root));
    EXPECT_FALSE(pathHasReadAccess(dir_.file("missing")));
}

TEST(StringExtensions, XmlAndCsvText) {
    // The literal is split because a hex escape takes in every hex digit after it: "\x01b" would
    // be one character. The control character and U+FFFE are dropped, tab and line breaks stay.
    EXPECT_EQ(validXMLString("a\x01" "b\xEF\xBF\xBE" "c\xED\x9F\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF\t\n\r"),
              "abc\xED\x9F\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF\t\n\r");  // U+D7FF, U+FFFD, U+10FFFF kept
    // One malformed byte makes the whole result empty.
    EXPECT_EQ(validXMLString("\xFF"), "");
    // The flag decides only about quotes; the ampersand and angle brackets are escaped either way.
    EXPECT_EQ(stringByEncodingXMLCharacters("<a href=\"x\">&</a>", true),
              "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    EXPECT_EQ(stringByEncodingXMLCharacters("\"&\"", false), "\"&amp;\"");
    EXPECT_EQ(validXMLStringWithEscapesIncludeQuotes("\x02<\"", true), "&lt;&quot;");
    // Replacements run in turn, so an escaped escape is decoded twice.
    EXPECT_EQ(stringByDecodingXMLCharacters("&amp;lt;&quot;&gt;&#10"), "<\">\n");
    EXPECT_EQ(unescapeXMLString("&amp;"), "&");
    // Quotes are doubled, and a tab becomes the two characters backslash and t.
    EXPECT_EQ(validCSVString("say \"hi\"\tnow"), "say \"\"hi\"\"\\tnow");
}

TEST(StringExtensions, SmallOperations) {
    // Empty text passes, as nothing in it is other than a digit. A sign does not.
    EXPECT_TRUE(isValidInteger(""));
    EXPECT_TRUE(isValidInteger("0123"));
    EXPECT_FALSE(isValidInteger("-1"));
    EXPECT_FALSE(isValidInteger("12a"));
    EXPECT_TRUE(isEmptyString(std::nullopt));
    EXPECT_TRUE(isEmptyString(PlatformString("")));
    EXPECT_FALSE(isEmptyString(PlatformString(" ")));
    EXPECT_EQ(stringByRemovingMultipleSpaces("a     b  c "), "a b c ");
    // The result holds positions in the first list: "a" counts at 0 only, not again at 2, "c" is
    // at 3, and the unknown "z" adds nothing.
    EXPECT_EQ(indexesForObjects({"a", "b", "a", "c"}, {"a", "c", "z"}), (std::set<size_t>{0, 3}));
    EXPECT_EQ(errorStringForCode(5001), "The file could not be found");
    EXPECT_EQ(errorStringForCode(42), "An unknown error has occurred");
    FileError error = errorForUrl("/x/doc.ostrel", 5002);
    EXPECT_EQ(error.domain, "OSTREL_ERROR_DOMAIN");
    EXPECT_EQ(error.code, 5002);
    EXPECT_EQ(error.filePath, "/x/doc.ostrel");
    // A third argument takes the place of the description.
    EXPECT_EQ(errorForUrl("/x", 5003, "custom").description, "custom");
}

}  // namespace

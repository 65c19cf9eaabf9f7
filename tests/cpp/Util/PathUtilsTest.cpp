/*
 * Pins down string functions for paths, URLs, query strings and version numbers, mostly as tables
 * of input and expected output. Nothing touches the file system or the network. Several functions
 * look alike but differ at the edges, so the tables show where they part: which slash or question
 * mark counts, and what an input without any separator gives. Pairs that undo each other, such as
 * splitting and joining or encoding and decoding, are also run back to back.
 */
#include "Util/PathUtils.h"

#include <gtest/gtest.h>

namespace {

// These functions split at either kind of slash. Without a slash the directory is the whole path,
// not an empty string, whereas "/file" gives an empty one. A leading dot counts as the start of an
// extension, so ".profile" has an empty stem.
TEST(PathUtils, TakingPathsApart) {
    struct Case {
        std::string path, fileName, directory, stem, extension;
    } cases[] = {
        {"/tmp/doc.ostrel", "doc.ostrel", "/tmp", "doc", "ostrel"},
        {"doc.tar.gz", "doc.tar.gz", "doc.tar.gz", "doc.tar", "gz"},
        {"a/b\\c.txt", "c.txt", "a/b", "c", "txt"},
        {"/dir/", "", "/dir", "", ""},
        {"file", "file", "file", "file", ""},
        {"/file", "file", "", "file", ""},
        {"/dir.old/notes", "notes", "/dir.old", "notes", "old/notes"},
        {"/dir/.hidden", ".hidden", "/dir", "", "hidden"},
        {".profile", ".profile", ".profile", "", "profile"},
        {"name.", "name.", "name.", "name", ""},
        {"/a.b/c", "c", "/a.b", "c", "b/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(GetDirectoryPath(c.path), c.directory) << c.path;
        EXPECT_EQ(GetFileNameWithoutExtension(c.path), c.stem) << c.path;
        EXPECT_EQ(GetFileExtension(c.path), c.extension) << c.path;
    }
    // The query is removed before the dot is looked for, and the extension keeps its case.
    EXPECT_EQ(GetFileExtension("scheme://h/x.ostrelBk?v=1"), "ostrelBk");
    EXPECT_EQ(GetFileExtension("x.json?q=a.b?c"), "b");  // the query is cut at the last "?"
}

// Only "/" separates, nothing is trimmed, and joining the parts again gives
// the path back (a run of leading slashes aside).
TEST(PathUtils, FilePathsSplitAtTheirLastSlash) {
    // The root keeps its slash as folder, so "/plan.ostrel" can be told from "plan.ostrel", whose
    // folder is empty.
    struct Case {
        std::string path, folder, name, joined, lookIn;
    } cases[] = {
        {"/home/plan.ostrel", "/home", "plan.ostrel", "/home/plan.ostrel", "/home"},
        {"plan.ostrel", "", "plan.ostrel", "plan.ostrel", "."},
        {"/plan.ostrel", "/", "plan.ostrel", "/plan.ostrel", "/"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", "."},
        {"/home/", "/home", "", "/home/", "/home"},
        {"a//b", "a/", "b", "a//b", "a/"},
        {"//b", "/", "b", "/b", "/"},
        {"a\\b", "", "a\\b", "a\\b", "."},
        {"./x", ".", "x", "./x", "."},
    };
    for (const auto& c : cases) {
        const FilePathParts parts = SplitFilePath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        // Joining adds a slash unless the folder is empty or just "/". So "a/" and "b" give back
        // "a//b", while "//b" splits into "/" and "b" and returns as "/b".
        EXPECT_EQ(JoinFilePath(parts.folder, parts.name), c.joined) << c.path;
        // Same folder as above, except that an empty one becomes ".", the current directory.
        EXPECT_EQ(FolderOfFilePath(c.path), c.lookIn) << c.path;
    }
}

TEST(PathUtils, JoiningAndQueries) {
    // Unlike JoinFilePath, this puts in a slash every time, even after an empty first part or one
    // that ends in a slash.
    EXPECT_EQ(JoinPath("/x", "y"), "/x/y");
    EXPECT_EQ(JoinPath("/x/", "y"), "/x//y");
    EXPECT_EQ(JoinPath("", "y"), "/y");
    EXPECT_EQ(JoinPath("x", ""), "x/");
    EXPECT_EQ(NormalizePathSeparators("a\\b/c\\"), "a/b/c/");

    // Stripping cuts at the last "?", but GetUrlQuery starts after the first. For "a?b?c" the two
    // results overlap in "b", so they can't simply be joined again.
    EXPECT_EQ(StripQueryString("a?b?c"), "a?b");
    EXPECT_EQ(StripQueryString("abc"), "abc");
    EXPECT_EQ(GetUrlQuery("a?b?c"), "b?c");
    EXPECT_EQ(GetUrlQuery("a?"), "");
    EXPECT_EQ(GetUrlQuery("abc"), "");
}

TEST(PathUtils, UrlSchemesAndHosts) {
    // The scheme must stand at the very start and be followed by "://"; GetUrlScheme below
    // searches the whole text and answers in lower case.
    EXPECT_TRUE(HasUrlScheme("file:///tmp"));
    EXPECT_FALSE(HasUrlScheme(" abc://x"));
    EXPECT_FALSE(HasUrlScheme("://x"));
    EXPECT_FALSE(HasUrlScheme("abc:/x"));

    EXPECT_EQ(GetUrlScheme("see ABC://x"), "abc");
    EXPECT_EQ(GetUrlScheme("-:// then ostrelApp://editor/"), "ostrelapp");
    EXPECT_EQ(GetUrlScheme("no scheme here"), "");

    // The host ends at the first dot, while "_" and "-" belong to it.
    EXPECT_EQ(GetUrlHost("abc://first-label.second.third/x"), "first-label");
    EXPECT_EQ(GetUrlHost("ABC://Ab_d-e/x"), "ab_d-e");
    EXPECT_EQ(GetUrlHost("a:///path then b://host"), "host");  // the first match with a host
    EXPECT_EQ(GetUrlHost("file:///tmp"), "");

    EXPECT_EQ(StripUrlScheme("abc://a/b"), "a/b");
    EXPECT_EQ(StripUrlScheme("x abc://def://y ://z"), "x y ://z");
    EXPECT_EQ(StripUrlScheme("plain"), "plain");
}

TEST(PathUtils, UrlFunctionsHandleLongWordRuns) {
    // A run this long overflows the stack of the standard regex engine.
    const std::string run(1 << 20, 'a');
    EXPECT_FALSE(HasUrlScheme(run));
    EXPECT_EQ(GetUrlScheme(run), "");
    EXPECT_EQ(GetUrlHost(run + "://" + run), run);
    EXPECT_EQ(StripUrlScheme(run + "://x"), "x");
}

TEST(PathUtils, PercentCoding) {
    EXPECT_EQ(UrlEncode("a b-c"), "a%20b%2Dc");
    EXPECT_EQ(UrlEncode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(UrlEncode(""), "");
    EXPECT_EQ(UrlEncode("marrowvale://x-callback-url/"), "marrowvale%3A%2F%2Fx%2Dcallback%2Durl%2F");
    // Stricter than common URL encoders: "_", "~", "." and "-" are escaped too. The explicit
    // length is needed because the text starts with a zero byte.
    EXPECT_EQ(UrlEncode(std::string("\0_~.", 4)), "%00%5F%7E%2E");

    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41%4a%4A", "AJJ"}, {"a+b", "a+b"},     {"%zz%41", "%zzA"}, {"%%41", "%A"},
        {"abc%4", "abc%4"},   {"%41", "A"},       {"%", "%"},         {"ab%", "ab%"},
        {"%00x", std::string("\0x", 2)},          {"%2e%2E", ".."},   {"%FF", "\xFF"},
    };
    // A "%" without two hex digits after it is kept, and reading resumes at the next character: in
    // "%%41" the first sign stays and "%41" becomes "A".
    for (const auto& c : cases) {
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
    }
    const std::string all = [] {
        std::string s;
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
        return s;
    }();
    EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
}

TEST(PathUtils, QueryStrings) {
    using Map = std::map<std::string, std::string>;
    // Pairs are split before decoding, so the "=" from "%3D" stays in the value. Of two equal keys
    // the last wins.
    EXPECT_EQ(ParseQueryString("a=1&b=x%3Dy&a=2&flag"), (Map{{"a", "2"}, {"b", "x=y"}, {"flag", ""}}));
    // Empty pieces between "&" signs are dropped, and only the first "=" separates key from value;
    // an empty key is kept, as the next line shows.
    EXPECT_EQ(ParseQueryString("a=1&&b=2=3"), (Map{{"a", "1"}, {"b", "2=3"}}));
    EXPECT_EQ(ParseQueryString("=x&k%20ey=v+w"), (Map{{"", "x"}, {"k ey", "v+w"}}));
    EXPECT_EQ(ParseQueryString(""), Map{});
    EXPECT_EQ(ParseUrlQuery("marrowvale://x-callback-url/ID/success?title=A%20B&x"),
              (Map{{"title", "A B"}, {"x", ""}}));
    EXPECT_EQ(ParseUrlQuery("no-query"), Map{});
}

// Pieces compare as numbers, so 3.10 is above 3.9. Where all shared pieces are equal, the version
// with more pieces is greater. Empty pieces are skipped, text after the digits is ignored, and a
// piece without leading digits counts as 0.
TEST(PathUtils, CompareVersionsAnswersTheSign) {
    struct Case {
        std::string a, b;
        int sign;
    } cases[] = {
        {"3.2.0", "3.2.0", 0},
        {"3.3.9", "3.2.0", 1},
        {"1.2", "1.2.0", -1},
        {"10.0", "9.9", 1},
        {"3.10", "3.9", 1},
        {"", "1", -1},
        {"1..2", "1.2", 0},
        {"3.2.0", "3.2.0-beta", 0},
        {"r3", "0", 0},
        // Pieces beyond the int range saturate instead of wrapping or flipping.
        {"99999999999", "1", 1},
        {"2147483647", "-2147483648", 1},
        {"-99999999999", "2147483647", -1},
        {"1.99999999999999999999", "1.2147483647", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign. For 2147483647 against -2147483648 a plain
        // int subtraction would overflow.
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.sign) << c.b << " vs " << c.a;
    }
}

}  // namespace

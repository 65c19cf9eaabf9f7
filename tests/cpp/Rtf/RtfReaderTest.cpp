/*
 * Converts small literal RTF documents and compares the result byte for byte with the expected
 * UTF-8 text. A table of named cases drives one parameterized test through the stream form of the
 * reader, whose flag must also report success. Separate tests cover the variant that stops after
 * the first paragraph, streams that have already failed, and very deep or long input. The string
 * overloads return only the text, so the flag is checked just where a stream is passed.
 */
#include "Rtf/RtfReader.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Text counts only from \pard on, so the font name in the header never reaches the output. The
// table and the first-paragraph test share this document and expect "Hello\nWorld" and "Hello"
// from it.
const char kDocument[] =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}\n"
    "\\f0\\fs24 \\pard Hello\\par World}";

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
    const char* name;
    std::string rtf;
    std::string whole;
};

class RtfWholeText : public testing::TestWithParam<Case> {};

// The flag starts false, so a true can only come from the call. Empty input, cut-off escapes and
// unclosed groups must report success too.
TEST_P(RtfWholeText, GivesPlainText) {
    const Case& c = GetParam();
    std::istringstream in(c.rtf);
    bool ok = false;
    EXPECT_EQ(RtfToText(in, ok), c.whole);
    EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfWholeText,
    testing::Values(
        Case{"document", kDocument, "Hello\nWorld"},
        Case{"withoutPard", "{\\rtf1 Hello\\par World}", ""},
        Case{"empty", "", ""},
        Case{"hexEscapeIsLatin1", "\\pard a\\'e9b", "a\xC3\xA9" "b"},
        Case{"fallbackDropped", "\\pard\\uc1\\u8220\\'93x", "\xE2\x80\x9Cx"},
        Case{"noFallbackCountByDefault", "\\pard\\u8220\\'93x", "\xE2\x80\x9C\xC2\x93x"},
        Case{"negativeUnicode", "\\pard\\u-3913 x", "\xEF\x82\xB7x"},
        Case{"numericParameterDropped", "\\pard\\fi-360 Item", "Item"},
        Case{"hyphensAndSpace", "\\pard a\\-b\\_c\\~d", "a-b-c d"},
        Case{"escapedSymbols", "\\pard \\\\\\{\\}", "\\{}"},
        Case{"lineAndRawBreaks", "\\pard a\\line b\nc\r\nd", "a\nbcd"},
        Case{"rawHighByteIsLatin1", "\\pard caf\xE9", "caf\xC3\xA9"},
        Case{"unknownSymbolDropped", "\\pard a\\*b\\|c", "abc"},
        // Characters above U+FFFF arrive as surrogate pairs, with or without
        // fallback characters between the halves.
        Case{"surrogatePair", "\\pard\\u-10179\\u-8704 !", "\xF0\x9F\x98\x80!"},
        Case{"surrogatePairWithFallbacks", "\\pard\\uc1\\u-10179?\\u-8704?!", "\xF0\x9F\x98\x80!"},
        Case{"loneHighSurrogate", "\\pard\\u-10179 x", "\xEF\xBF\xBDx"},
        Case{"loneLowSurrogate", "\\pard x\\u-8704 y", "x\xEF\xBF\xBDy"},
        Case{"highSurrogateThenText", "\\pard\\u55357 a\\u56832 b", "\xEF\xBF\xBD" "a\xEF\xBF\xBD" "b"},
        Case{"aboveUnicodeRange", "\\pard\\u2000000 x", "\xEF\xBF\xBDx"},
        Case{"beyond32Bits", "\\pard\\u99999999999999999999 x", "\xEF\xBF\xBDx"},
        Case{"belowNegativeRange", "\\pard\\u-99999 x", "\xEF\xBF\xBDx"},
        Case{"hugeFallbackCountIgnored", "\\pard\\uc1\\uc99999999999\\u8220?x", "\xE2\x80\x9Cx"},
        // Fallback characters are dropped where they stand, output or not,
        // and those still pending when the group of their \u ends are none.
        Case{"fallbackInListTable",
             "{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'01\\uc1\\u8226 \\'95;}}}}"
             "\\pard FAQ:\\par}",
             "FAQ:\n"},
        Case{"fallbackInHeader", "{\\rtf1\\uc1\\u8226 ?\\pard FAQ:}", "FAQ:"},
        Case{"fallbackEndsWithItsGroup", "{\\rtf1{\\*\\listtable{\\leveltext\\uc1\\u8226}}\\pard FAQ:}", "FAQ:"},
        Case{"fallbackEndsWithItsGroupInBody", "{\\rtf1\\pard a{\\uc2\\u8220\\'93}bc{\\i\\u8221{\\b}?}d}",
             "a\xE2\x80\x9C" "bc\xE2\x80\x9D" "d"},
        Case{"hexEscapeNotHex", "\\pard a\\'zzb", "azzb"},
        Case{"hexEscapeOneDigit", "\\pard a\\'9\\par b", "a\nb"},
        Case{"hexEscapeAtEnd", "\\pard a\\'e", "a"},
        Case{"hexEscapeOfZero", "\\pard a\\'00b", "ab"},
        Case{"backslashAtEnd", "\\pard a\\", "a"},
        Case{"unterminatedGroups", "{{{{\\pard a{\\b b", "ab"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RtfFirstParagraph, StopsAtFirstBreakAfterText) {
    bool ok = false;
    std::istringstream document(kDocument);
    EXPECT_EQ(RtfFirstParagraphToText(document, ok), "Hello");
    EXPECT_TRUE(ok);

    // The leading break stays; the one after x ends the paragraph.
    std::istringstream leading("\\pard \\\nx\\\ny");
    EXPECT_EQ(RtfFirstParagraphToText(leading, ok), "\nx");

    EXPECT_EQ(RtfFirstParagraphToText("\\pard one\\line two"), "one");
    // Spaces alone do not count as text, so the break after them is kept and the paragraph ends
    // only at the one after "two".
    EXPECT_EQ(RtfFirstParagraphToText("\\pard   \\par two\\par three"), "  \ntwo");  // the space ending \\pard is dropped
    EXPECT_EQ(RtfToText("\\pard one\\line two"), "one\ntwo");
}

// The stream still holds readable text, so the empty result comes from its state alone. The flag
// is set to true before each call to show that the call clears it.
TEST(RtfReader, FailedStreamIsNotRead) {
    std::istringstream in("\\pard text");
    in.setstate(std::ios::failbit);
    bool ok = true;
    EXPECT_EQ(RtfToText(in, ok), "");
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(RtfFirstParagraphToText(in, ok), "");
    EXPECT_FALSE(ok);
}

TEST(RtfReader, DeepNestingAndLongWordsAreReadInOnePass) {
    // Only the depth of the groups is counted, so nesting costs nothing; a
    // long control word holding u and digits is matched without recursion.
    std::string rtf(200000, '{');
    rtf += "\\pard x\\u" + std::string(200000, '7') + " y";
    rtf += "\\uc" + std::string(200000, '1') + " z";
    EXPECT_EQ(RtfToText(rtf), "x\xEF\xBF\xBDyz");
}

}  // namespace

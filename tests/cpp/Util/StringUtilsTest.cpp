/*
 * Pins the text helpers: replacing, case-insensitive comparison, UTF-8 checks and conversions,
 * splitting and joining, trimming, escaping, regex search, and reading and printing numbers. Most
 * tests walk a table of inputs and expected results, with empty, malformed and extreme values
 * among them. Several helpers change their argument in place, so those tests check what remains in
 * it as well as what is returned, and a later line can depend on an earlier one. Locale handling
 * gets special care, including a run from several threads and one in a separate process.
 */
#include "Util/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "Util/Guid.h"

namespace {

using Pieces = std::vector<std::string>;

// The search goes on behind the inserted text. In "aaa" the first "aa" becomes "b" and the single
// "a" left over stays, giving "ba"; replacing "a" by "aa" ends instead of feeding on its own
// output. An empty search text changes nothing.
TEST(StringUtils, ReplaceAllNeverRescansOrOverlaps) {
    struct Case {
        std::string text, from, to, expected;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"aa", "a", "aa", "aaaa"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"a.b.c", ".", "", "abc"},
    };
    // Not const, because ReplaceAll works on the table's own text.
    for (auto& c : cases) {
        ReplaceAll(c.text, c.from, c.to);
        EXPECT_EQ(c.text, c.expected) << c.from;
    }
}

TEST(StringUtils, CaseInsensitiveOperations) {
    EXPECT_EQ(FindIgnoreCase("Hello", "LL"), 2u);
    // Empty text is found at the start, so it also counts as contained in empty text below.
    EXPECT_EQ(FindIgnoreCase("Hello", ""), 0u);
    EXPECT_EQ(FindIgnoreCase("Hello", "xyz"), std::string::npos);
    EXPECT_TRUE(ContainsIgnoreCase("", ""));
    EXPECT_FALSE(ContainsIgnoreCase("", "a"));
    EXPECT_TRUE(EqualsIgnoreCase("", ""));
    EXPECT_TRUE(EqualsIgnoreCase("SUCCESS", "success"));
    // A shared beginning is not enough; the lengths must agree too.
    EXPECT_FALSE(EqualsIgnoreCase("success", "successes"));
    EXPECT_TRUE(StartsWithIgnoreCase("Marrowvale://x", "MARROWVALE"));
    EXPECT_TRUE(StartsWithIgnoreCase("x", ""));
    EXPECT_FALSE(StartsWithIgnoreCase("xab", "ab"));
    EXPECT_EQ(ToLower("AbC-9"), "abc-9");
}

TEST(StringUtils, ToUpperChangesOnlyAsciiLetters) {
    // Multi-byte characters and bytes above 7F pass unchanged whatever the C
    // locale says (the test also runs under de_DE.UTF-8).
    EXPECT_EQ(ToUpper("abz\xC3\xA9\xE4\xFF{}"), "ABZ\xC3\xA9\xE4\xFF{}");
}

TEST(StringUtils, LoweringLocaleSetUpIsSafeAcrossThreads) {
    // First comparisons from several threads at once, while another reads
    // through ToLower: under the sanitizer a racy set-up shows here.
    std::vector<std::thread> threads;
    // Even threads compare and odd ones lower text, so both paths meet the one-time set-up
    // together.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) {
                    EXPECT_TRUE(EqualsIgnoreCase("ABC", "abc"));
                } else {
                    EXPECT_EQ(ToLower("XYZ"), "xyz");
                }
            }
        });
    }
    // Threads must be joined before the vector goes, since destroying a running std::thread ends
    // the program.
    for (auto& thread : threads) thread.join();
}

TEST(StringUtils, LoweringLocaleFallsBackWhenEnvironmentLocaleIsMissing) {
    // In a freshly started child, whose one-time set-up has not run yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child passes its answer through the exit code. The changed environment exists only
    // there, so the tests that follow keep their locale.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
            std::exit(EqualsIgnoreCase("ABC", "abc") && ContainsIgnoreCase("xABCx", "abc") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StringUtils, PrefixAndMembershipTests) {
    // With no prefixes given nothing can match, while an empty prefix matches any text. Letter
    // case counts here.
    EXPECT_FALSE(StartsWithAny("abc", {}));
    EXPECT_TRUE(StartsWithAny("abc", {""}));
    EXPECT_TRUE(StartsWithAny("abc", {"x", "ab"}));
    EXPECT_FALSE(StartsWithAny("abc", {"AB"}));

    EXPECT_TRUE(ContainsAnyOf("abc", "xc"));
    EXPECT_FALSE(ContainsAnyOf("abc", ""));
    EXPECT_FALSE(ContainsAnyOf("", "a"));
    // True when at least one character lies outside the set. With an empty set any character does,
    // but empty text has none to offer.
    EXPECT_TRUE(ContainsAnyNotOf("aab", "a"));
    EXPECT_FALSE(ContainsAnyNotOf("aaa", "a"));
    EXPECT_FALSE(ContainsAnyNotOf("", ""));
    EXPECT_TRUE(ContainsAnyNotOf("a", ""));
}

TEST(StringUtils, JsonTextEqual) {
    // Both texts are parsed, so key order, spacing and comments do not matter.
    EXPECT_TRUE(JsonTextEqual("{\"a\":1,\"b\":[1,2]}", "{ \"b\" : [1, 2], \"a\": 1 } // comment"));
    EXPECT_FALSE(JsonTextEqual("{\"a\":1}", "{\"a\":2}"));
    // Text that does not parse equals nothing, not even itself.
    EXPECT_FALSE(JsonTextEqual("{", "{"));
    // Decimals read the same under a comma-decimal locale.
    EXPECT_FALSE(JsonTextEqual("[1.5]", "[1.7]"));
    EXPECT_TRUE(JsonTextEqual("[1.5]", "[1.50]"));
    // Nesting beyond the reader's limit makes it throw; that must stay inside.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_FALSE(JsonTextEqual(deep, deep));
}

TEST(StringUtils, IsValidUtf8FollowsTheSequenceTable) {
    // Beyond well-formed sequences two special rules hold: reading stops at a NUL, so the bad byte
    // behind it goes unnoticed, and 7F is refused although the control character 01 passes.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain \t\n\x01 text", true},
        {std::string("a\0\xFF", 3), true},  // nothing after the NUL is read
        {"\xED\xA0\x80", false},            // surrogate
        {"\xC0\xAF", false},                // overlong
        {"\xE0\x9F\xBF", false},            // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false},        // overlong four-byte form
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\x7F", false},
        {"\xC3", false},                    // cut short
        {std::string("\xE2\x82\0", 3), false},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(StringUtils, SanitizeUtf8ReplacesEachBadByte) {
    // The replacement character U+FFFD in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Bad bytes are replaced one by one and not per sequence, so a four-byte character cut after
    // three gives three marks. The byte after a broken lead is still read for itself: C3 41 keeps
    // its "A". A NUL ends the text. The control character 01 is replaced here, although
    // IsValidUtf8 accepts it.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x41\x80\x80\x42", "A" + fffd + fffd + "B"},
        {"\xC3\x41", fffd + "A"},
        {std::string("A\0B", 3), "A"},
        {"\t\n\r\x01", "\t\n\r" + fffd},
        {"\x7F\xC0\xAF", fffd + fffd + fffd},
        {"\xF0\x9F\x98", fffd + fffd + fffd},
        {"ok \xC3\xA9 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const std::string result = SanitizeUtf8(c.in);
        EXPECT_EQ(result, c.out) << testing::PrintToString(c.in);
        // Ties the two functions together: whatever the sanitizer returns must pass the validity
        // check.
        EXPECT_TRUE(IsValidUtf8(result));
    }
}

TEST(StringUtils, TruncationNeverCutsACharacter) {
    const std::string ae = "a\xC3\xA9";
    // The limit counts bytes. The text is "a" and a two-byte character, so 2 falls inside that
    // character and the cut moves back to 1.
    EXPECT_EQ(TruncateUtf8(ae, 2), "a");
    EXPECT_EQ(TruncateUtf8(ae, 1), "a");
    EXPECT_EQ(TruncateUtf8(ae, 3), ae);
    EXPECT_EQ(TruncateUtf8(ae, 99), ae);
    EXPECT_EQ(TruncateUtf8(ae, 0), "");
    // A negative limit acts like zero.
    EXPECT_EQ(TruncateUtf8(ae, -4), "");
    // A character that starts the text is left out whole, not cut.
    EXPECT_EQ(TruncateUtf8("\xC3\xA9x", 1), "");
    EXPECT_EQ(TruncateUtf8("\xF0\x9F\x98\x80z", 3), "");

    // The limit falls inside a word, so the cut moves on to the word's end. Without a later break,
    // as in the next case, it stays at the limit.
    EXPECT_EQ(TruncateAtWordBreak("Hello world, again", 3), "Hello");
    EXPECT_EQ(TruncateAtWordBreak("Helloworld", 3), "Hel");
    EXPECT_EQ(TruncateAtWordBreak("Hi", 3), "Hi");
    // The limit of 3 would split the first two-byte character, so the cut moves back to 2.
    EXPECT_EQ(TruncateAtWordBreak("ab\xC3\xA9\xC3\xA9", 3), "ab");
    // The mark that ends the sentence is left out, and text without one comes back whole.
    EXPECT_EQ(TruncateAtSentenceEnd("One. Two.", 1), "One");
    EXPECT_EQ(TruncateAtSentenceEnd("No mark here", 1), "No mark here");
    EXPECT_EQ(TruncateAtSentenceEnd("Short", 5), "Short");
}

TEST(StringUtils, WideConversionsRoundTripAndFailWhole) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, an emoji
    const auto wide = Utf8ToWide(text);
    ASSERT_TRUE(wide.has_value());
    // Characters above FFFF become surrogate pairs even where wchar_t could hold them whole. For
    // 1F600, taking off 10000 leaves F600; its upper ten bits, 3D, give D83D and its lower ten,
    // 200, give DE00.
    EXPECT_EQ(*wide, (std::wstring{L'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    const auto back = WideToUtf8(*wide);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, text);
    // Code points held one per element come out the same.
    EXPECT_EQ(WideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0x1F600)}), "a\xF0\x9F\x98\x80");

    // One bad sequence loses the whole conversion; the valid "ok" before it is not returned.
    EXPECT_FALSE(Utf8ToWide("ok\xC3").has_value());
    EXPECT_FALSE(Utf8ToWide("\xED\xA0\x80").has_value());
    EXPECT_FALSE(WideToUtf8(std::wstring{L'a', 0xD800}).has_value());  // lone high surrogate
    EXPECT_FALSE(WideToUtf8(std::wstring{0xDC00, L'a'}).has_value());  // lone low surrogate
    EXPECT_FALSE(WideToUtf8(std::wstring{static_cast<wchar_t>(0x110000)}).has_value());
    EXPECT_FALSE(WideToUtf8(std::wstring{static_cast<wchar_t>(-1)}).has_value());
    // Empty text converts to an empty string, which is different from the missing value of a
    // failure.
    EXPECT_EQ(Utf8ToWide(""), std::wstring());
}

TEST(StringUtils, SplitNeverYieldsEmptyPieces) {
    // Each character of the delimiter text separates on its own, as the space and tab case shows.
    // With no delimiters the whole text is one piece.
    struct Case {
        std::string text, delimiters;
        Pieces pieces;
    } cases[] = {
        {"1..2", ".", {"1", "2"}},
        {"", ".", {}},
        {"/a/b/", "/", {"a", "b"}},
        {"a,,b,", ",", {"a", "b"}},
        {",a", ",", {"a"}},
        {"abc", "", {"abc"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // The last argument must make no difference for these texts.
        EXPECT_EQ(Split(c.text, c.delimiters, false), c.pieces) << c.text;
        EXPECT_EQ(Split(c.text, c.delimiters, true), c.pieces) << c.text;
    }
    EXPECT_EQ(SplitToSet("b,a,b,,c", ",", true), (std::set<std::string>{"a", "b", "c"}));
}

TEST(StringUtils, SplitByAnyTakesTheEarliestDelimiter) {
    // The order of the list does not matter. Where "-" is taken twice in a row, the empty piece
    // between is dropped, so the result equals that of "--".
    EXPECT_EQ(SplitByAny("a--b-c", {"-", "--"}, false), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(SplitByAny("a--b-c", {"--", "-"}, false), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(SplitByAny("x::y", {":", "::"}, false), (Pieces{"x", "y"}));
    EXPECT_EQ(SplitByAny("aXbYc", {"Y", "X"}, false), (Pieces{"a", "b", "c"}));
    // The first two letters form the delimiter, which leaves a single "a".
    EXPECT_EQ(SplitByAny("aaa", {"aa"}, false), (Pieces{"a"}));
    EXPECT_EQ(SplitByAny("abc", {}, false), (Pieces{"abc"}));
    // An empty delimiter is passed over; it would otherwise match at any position.
    EXPECT_EQ(SplitByAny("a-b", {"", "-"}, false), (Pieces{"a", "b"}));

    EXPECT_EQ(SplitLines("a\r\n\r\nb"), (Pieces{"a", "b"}));
    // The bytes E2 80 A8 are the Unicode line separator U+2028, which ends a line just as a
    // newline does.
    EXPECT_EQ(SplitLines("one\xE2\x80\xA8two\n"), (Pieces{"one", "two"}));
    EXPECT_EQ(FirstNonEmptyLine("\n  \t\r\n  title  \nrest"), "title");
    EXPECT_EQ(FirstNonEmptyLine(" \n\t"), "");
}

TEST(StringUtils, SplitLinesStaysLinearOnManyLines) {
    // A delimiter that never occurs must not be searched for again per line.
    std::string text;
    // Makes a million characters. Searching the rest of the text again for each line would read
    // some 100 billion of them, which would show as a very slow run.
    for (int i = 0; i < 200000; ++i) text += "line\n";
    EXPECT_EQ(SplitLines(text).size(), 200000u);
}

TEST(StringUtils, JoinAndNumberLists) {
    EXPECT_EQ(Join({}, ", "), "");
    EXPECT_EQ(Join({"x"}, ", "), "x");
    EXPECT_EQ(Join({"x", "y"}, ", "), "x, y");

    // Blank pieces are skipped, a plus sign and leading spaces are allowed, and text after the
    // digits is ignored, so "4x" reads as 4.
    EXPECT_EQ(ParseIntList("1, -2,+3,,  4x", ","), (std::vector<int>{1, -2, 3, 4}));
    EXPECT_EQ(ParseIntList("", ","), std::vector<int>{});
    EXPECT_EQ(ParseIntList("2147483647,-2147483648", ","), (std::vector<int>{INT_MAX, INT_MIN}));
    // A single piece without digits or outside the int range rejects the whole list, even when the
    // other pieces are good.
    for (const char* bad : {"1,x", "1,-", "2147483648", "-2147483649", "1, 99999999999999999999"}) {
        EXPECT_FALSE(ParseIntList(bad, ",").has_value()) << bad;
    }
    EXPECT_EQ(JoinIntList({1, -20, 300}, ";"), "1;-20;300");
}

TEST(StringUtils, GuidLists) {
    // Dashes and letter case are free on input and blank pieces are skipped; the joined text has
    // one fixed form, upper case with dashes.
    const std::vector<Guid> guids = ParseGuidList("01234567-89ab-CDEF-0123-456789abcdef, ,00000000000000000000000000000001", ", ");
    ASSERT_EQ(guids.size(), 2u);
    EXPECT_EQ(JoinGuidList(guids), "01234567-89AB-CDEF-0123-456789ABCDEF,00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(JoinGuidList({}), "");
}

TEST(StringUtils, TrimmingAndTaking) {
    EXPECT_EQ(Trim("  a b \t", " \t"), "a b");
    // With no characters to trim the text stays as it is.
    EXPECT_EQ(Trim("  a b \t", ""), "  a b \t");
    EXPECT_EQ(Trim("xxxx", "x"), "");
    std::string text = "..a..";
    TrimLeft(text, ".");
    EXPECT_EQ(text, "a..");
    TrimRight(text, ".");
    EXPECT_EQ(text, "a");

    std::string kv = "key=value";
    // The taken part leaves the argument and the delimiter stays at its front, so a caller has to
    // remove that before taking again.
    EXPECT_EQ(TakeUntil(kv, "="), "key");
    EXPECT_EQ(kv, "=value");
    kv = "key=value";
    // A delimiter that does not occur hands over everything.
    EXPECT_EQ(TakeUntil(kv, ";"), "key=value");
    EXPECT_EQ(kv, "");
    kv = "key=value";
    // The empty cases differ: an empty delimiter is found at the start and takes nothing, while
    // the empty set further down finds nothing and takes everything.
    EXPECT_EQ(TakeUntil(kv, ""), "");
    EXPECT_EQ(kv, "key=value");
    EXPECT_EQ(TakeUntilAnyOf(kv, "=;"), "key");
    EXPECT_EQ(kv, "=value");
    EXPECT_EQ(TakeUntilAnyOf(kv, ""), "=value");
    EXPECT_EQ(kv, "");

    std::string url = "marrowvale://x-callback-url/id";
    ClearString(url, "marrowvale://");
    EXPECT_EQ(url, "x-callback-url/id");
    // The 17 characters left do not begin with this text, which is longer than they are, and still
    // all of them go.
    ClearString(url, std::string(100, 'x'));
    EXPECT_EQ(url, "");
    url = "abc";
    ClearString(url);
    EXPECT_EQ(url, "");

    EXPECT_EQ(CommonPrefix("abcd", "abxy"), "ab");
    EXPECT_EQ(CommonPrefix("", "abc"), "");
    EXPECT_EQ(CommonSuffix("abc", "xbc"), "bc");
    // The shorter text bounds the result, so the comparison stops at its first character.
    EXPECT_EQ(CommonSuffix("bc", "abc"), "bc");
    EXPECT_EQ(CommonSuffix("abc", ""), "");
}

TEST(StringUtils, Escaping) {
    EXPECT_EQ(XmlEscape("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; 'd'&gt;");
    // Unescaping makes a single pass: the "&" that comes out of "&amp;" does not join the "lt;"
    // behind it to form "<".
    EXPECT_EQ(XmlUnescape("&amp;lt;"), "&lt;");
    EXPECT_EQ(XmlUnescape("&lt;a&gt; &quot;&amp;"), "<a> \"&");
    EXPECT_EQ(XmlUnescape(XmlEscape("x & <&amp;>")), "x & <&amp;>");
    EXPECT_EQ(EscapeParentheses("f(x)"), "f&#40;x&#41;");
    EXPECT_EQ(UnescapeParentheses("f&#40;x&#41;"), "f(x)");

    // One newline at the end is dropped instead of escaped.
    EXPECT_EQ(EscapeScriptString("it's\n"), "it\\'s");
    // The line separator U+2028 vanishes, and of the two closing newlines the last is dropped and
    // the other escaped.
    EXPECT_EQ(EscapeScriptString("a\nb\r\\\"\xE2\x80\xA8z\n\n"), "a\\nb\\r\\\\\\\"z\\n");
    EXPECT_EQ(EscapeScriptString(""), "");
    std::string inPlace = "x'\n";
    // Returns the argument itself, not a copy, so calls can be chained.
    EXPECT_EQ(&EscapeScriptStringInPlace(inPlace), &inPlace);
    EXPECT_EQ(inPlace, "x\\'");

    // Quotes are doubled, while a tab becomes a backslash and a "t".
    EXPECT_EQ(EscapeDelimitedField("say \"hi\"\tnow"), "say \"\"hi\"\"\\tnow");
    EXPECT_EQ(UnescapeDelimitedField("say \"\"hi\"\"\\tnow"), "say \"hi\"\tnow");
    EXPECT_EQ(RemoveRegexSpecialChars("a-[b]{c}(d)*+?.,\\^$|#e/é"), "abcde/é");
}

TEST(StringUtils, RegexSearch) {
    EXPECT_TRUE(RegexSearch("x app_path=y", "\\bapp_path=\\b"));
    EXPECT_FALSE(RegexSearch("ABC", "abc", true));  // always case-sensitive
    EXPECT_TRUE(RegexSearch("abc", "^a"));
    // Starts as true so that the failed compile below has to clear it; the good pattern after that
    // must set it again.
    bool ok = true;
    EXPECT_FALSE(RegexSearch("abc", "([a", false, &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(RegexSearch("abc", "b", false, &ok));
    EXPECT_TRUE(ok);
    // \w is ASCII whatever the global locale.
    EXPECT_FALSE(RegexSearch("\xE9", "\\w"));
}

TEST(StringUtils, NumberTexts) {
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(-1234567), "-1234567");
    EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
    EXPECT_EQ(IntToString(LLONG_MIN), "-9223372036854775808");
    // The two widths treat the sign differently. For -7 the short form has two digits beside the
    // sign, "-07", but the long form has four characters with the sign, "-007". Longer numbers are
    // not cut.
    struct Case {
        long long value;
        const char* two;
        const char* four;
    } cases[] = {
        {7, "07", "0007"}, {-7, "-07", "-007"}, {100, "100", "0100"}, {0, "00", "0000"},
        {-42, "-42", "-042"}, {12345, "12345", "12345"}, {-123, "-123", "-123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PadTwoDigits(c.value), c.two) << c.value;
        EXPECT_EQ(PadFourDigits(c.value), c.four) << c.value;
        EXPECT_EQ(PadTwoDigits(static_cast<int>(c.value)), c.two) << c.value;
        EXPECT_EQ(PadFourDigits(static_cast<int>(c.value)), c.four) << c.value;
    }
    // The lowest int has no positive counterpart in its type, so padding must not rely on negating
    // it there.
    EXPECT_EQ(PadTwoDigits(INT_MIN), "-2147483648");
}

TEST(StringUtils, ReadLeadingIntSaturates) {
    // The digits flag tells a real zero such as "-0" from text that holds no number, since both
    // give 0. The limits themselves are not overflow: -2147483648 reads exactly, while 2147483648
    // is one too many and becomes INT_MAX with the overflow flag set.
    struct Case {
        const char* text;
        int value;
        bool hasDigits, overflowed;
    } cases[] = {
        {" \t+12ab", 12, true, false}, {"-0", 0, true, false},      {"x1", 0, false, false},
        {"-", 0, false, false},        {"", 0, false, false},       {"99999999999", INT_MAX, true, true},
        {"-99999999999", INT_MIN, true, true},
        {"-2147483648", INT_MIN, true, false}, {"2147483648", INT_MAX, true, true},
        {"-99999999999999999999999", INT_MIN, true, true},
    };
    for (const auto& c : cases) {
        const LeadingInt read = ReadLeadingInt(c.text);
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.hasDigits, c.hasDigits) << c.text;
        EXPECT_EQ(read.overflowed, c.overflowed) << c.text;
    }
}

}  // namespace

// The outgoing statement must hand the page exactly the texts it was given.
// Its string literals are read back here with a decoder of JSON string
// literals written for the test, not with the code under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WebBridge/ScriptText.h"

namespace {

// Encodes one code point as one to four bytes, the lead byte telling how many follow. U+20AC takes
// the third branch: 0x20AC >> 12 is 2, giving E2, the middle six bits give 82 and the last six AC.
// Surrogates are not refused here, so a lone low one from ReadLiteral becomes three bytes that
// match none of the expected texts.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Needs four hex digits in either case, starting at `at`; a text that ends sooner or any other
// character gives nullopt. The caller moves its own index by four afterwards.
std::optional<std::uint32_t> Hex4(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        // Makes room for the next digit in the low four bits: "00e9" goes 0, 0, 0xE, 0xE9.
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
    }
    return v;
}

// Reads one JSON string literal at `pos`; moves `pos` past it. Raw control
// characters and raw U+2028/U+2029 are refused, since a script parser of older
// engines would end the literal there.
std::optional<std::string> ReadLiteral(const std::string& s, std::size_t& pos) {
    // `pos` is written only when the closing quote is found, so a refused literal leaves it where
    // it was.
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = pos + 1; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c < 0x20) return std::nullopt;
        // compare clamps its length at the end of the text, so a sequence cut short there simply
        // does not match.
        if (s.compare(i, 3, "\xE2\x80\xA8") == 0 || s.compare(i, 3, "\xE2\x80\xA9") == 0) return std::nullopt;
        // Everything else stands for itself, including 0x7F and the bytes of multi-byte
        // characters, which are copied one at a time without a check of their form.
        if (c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A backslash as the very last character has nothing to escape.
        if (i + 1 >= s.size()) return std::nullopt;
        const char e = s[i + 1];
        i += 2;
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            auto v = Hex4(s, i);
            if (!v) return std::nullopt;
            i += 4;
            std::uint32_t cp = *v;
            // A high surrogate must be followed at once by an escaped low one, and the two make
            // one code point: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (s.compare(i, 2, "\\u") != 0) return std::nullopt;
                auto low = Hex4(s, i + 2);
                if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                // Steps over the whole second escape: backslash, u and four digits.
                i += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            }
            AppendUtf8(out, cp);
            break;
        }
        // Escapes that JavaScript knows but JSON does not, such as \v or \x41, are refused.
        default: return std::nullopt;
        }
    }
    // The text ran out before a closing quote.
    return std::nullopt;
}

struct Parsed {
    std::string name, data, origin;
};

// Takes the statement apart: window.nativeCommsReceiver(<lit>, <lit>, <lit>);
std::optional<Parsed> ParseStatement(const std::string& statement) {
    // Head, separators and ending are compared byte for byte, so a change of spacing in the
    // statement fails the parse as well.
    const std::string head = "window.nativeCommsReceiver(";
    if (statement.compare(0, head.size(), head) != 0) return std::nullopt;
    std::size_t pos = head.size();
    Parsed parsed;
    std::string* fields[] = {&parsed.name, &parsed.data, &parsed.origin};
    for (int f = 0; f < 3; ++f) {
        auto literal = ReadLiteral(statement, pos);
        if (!literal) return std::nullopt;
        *fields[f] = *literal;
        const std::string sep = f < 2 ? ", " : ");";
        if (statement.compare(pos, sep.size(), sep) != 0) return std::nullopt;
        pos += sep.size();
    }
    // Nothing may follow the ending. A text that broke out of its literal would fail at a
    // separator or leave a remainder here.
    if (pos != statement.size()) return std::nullopt;
    return parsed;
}

TEST(ScriptTextTest, PageReadsBackExactlyTheGivenTexts) {
    // Runs from 0x01 to 0x1F. Zero has its own entry below, built with an explicit length of 10 (3
    // + 1 + 6), because a plain C string would end at it.
    std::string allControls;
    for (int c = 1; c < 0x20; ++c) allControls += static_cast<char>(c);
    const std::vector<std::string> texts = {
        "",
        "eyJhIjoxfQ==",
        "say \"hi\"",
        "C:\\path\\to\\file",
        "line one\nline two\r\n",
        "tab\tand form\ffeed\band vertical\v",
        std::string("nul\0inside", 10),
        allControls,
        "sep\xE2\x80\xA8" "para\xE2\x80\xA9" "end",
        "\\\"\\u2028 literal backslash-u",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD",
        "</script><script>alert(1)</script>",
        "quote at end\"",
        "trailing backslash\\",
        "del\x7F",
    };
    // The name goes through the same escaping as the data, so the second name carries a quote, a
    // backslash and a line break.
    for (const std::string& name : {std::string("nativeComms:UNDO"), std::string("we\"ird\\name\n")}) {
        for (const std::string& text : texts) {
            const std::string statement = MakeNativeCommsStatement(name, text);
            auto parsed = ParseStatement(statement);
            ASSERT_TRUE(parsed.has_value()) << statement;
            EXPECT_EQ(parsed->name, name);
            EXPECT_EQ(parsed->data, text) << statement;
            EXPECT_EQ(parsed->origin, "Native");
        }
    }
}

// Long plain runs are skipped a word at a time: a character to escape must be
// found wherever it falls within a word.
TEST(ScriptTextTest, EscapesAreFoundAtEveryPositionOfLongTexts) {
    // Mixes characters that must be escaped with two, U+00E9 and 0x7F, that the decoder also takes
    // raw. Either way they must read back the same.
    const std::vector<std::string> specials = {"\"", "\\", "\n", "\x01", "\x1f", "\xE2\x80\xA9", "\xC3\xA9", "\x7F"};
    for (const std::string& special : specials) {
        // The special character starts at offsets 0 to 23, which covers each place in three words
        // of eight bytes, and at least one plain character follows it.
        for (std::size_t at = 0; at < 24; ++at) {
            const std::string text = std::string(at, 'a') + special + std::string(24 - at, 'b');
            auto parsed = ParseStatement(MakeNativeCommsStatement("n", text));
            ASSERT_TRUE(parsed.has_value()) << at;
            EXPECT_EQ(parsed->data, text) << at;
        }
    }
}

TEST(ScriptTextTest, PlainPayloadsStandUnchangedBetweenTheQuotes) {
    EXPECT_EQ(MakeNativeCommsStatement("nativeComms:DATA_FROM_NATIVE", "eyJhIjoxfQ=="),
              "window.nativeCommsReceiver(\"nativeComms:DATA_FROM_NATIVE\", \"eyJhIjoxfQ==\", \"Native\");");
    EXPECT_EQ(MakeNativeCommsStatement("nativeComms:UNDO", ""),
              "window.nativeCommsReceiver(\"nativeComms:UNDO\", \"\", \"Native\");");
}

// Each byte of a broken sequence becomes one U+FFFD of its own, not one for the whole sequence:
// the three surrogate bytes give three.
TEST(ScriptTextTest, BytesThatAreNotUtf8ArriveAsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // The literal in the first case is split after \xFF because a hex escape would swallow the "b"
    // as a further digit. In the last case the quote must survive as text and still be escaped, or
    // the literal would end early.
    const Case cases[] = {
        {"a\xFF" "b", "a" + replacement + "b"},
        {"\xC3", replacement},                                  // cut short at the end
        {"\xC0\xAF", replacement + replacement},                // overlong
        {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // above U+10FFFF
        {"\xE2\x80\"", replacement + replacement + "\""},       // a quote inside a broken sequence
    };
    for (const Case& c : cases) {
        auto parsed = ParseStatement(MakeNativeCommsStatement("n", c.in));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->data, c.out);
    }
}

}  // namespace

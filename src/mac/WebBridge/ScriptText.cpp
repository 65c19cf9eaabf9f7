/*
 * Builds the script text that carries a native message into the page. Both the name and the data
 * pass through one escaper, which copies plain runs in bulk and stops only at bytes needing an
 * escape or a UTF-8 check. The finished literals become arguments of a single call statement, so
 * message text cannot end its literal early.
 */
#include "WebBridge/ScriptText.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "Util/StringUtils.h"

namespace {

// Bytes that pass into a literal unchanged: printable ASCII except " and \.
constexpr std::array<bool, 256> MakePlainTable() {
    // Starts all false, so control bytes and bytes from 0x80 up stay non-plain.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
        plain[c] = c != '"' && c != '\\';
    }
    return plain;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

// Whether any of the eight bytes of `word` needs a look of its own: below
// 0x20, at or above 0x80, a double quote or a backslash.
bool WordNeedsAttention(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // A borrow can mark a wrong higher byte, but only above a real match, so the zero or nonzero
    // verdict stays exact.
    const auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    return ((word & kHighs) | below | hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\'))) != 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void AppendControlEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

void AppendScriptStringLiteral(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out.reserve(out.size() + size + 2);
    out += '"';
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = i;
        for (std::uint64_t word; run + 8 <= size; run += 8) {
            // Copying avoids an unaligned read. A flagged word leaves run at its start, and the
            // byte loop below finds the exact stop.
            std::memcpy(&word, p + run, 8);
            if (WordNeedsAttention(word)) {
                break;
            }
        }
        while (run < size && kPlain[p[run]]) {
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == size) {
            break;
        }
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            AppendControlEscape(out, c);
            ++i;
        } else if (std::size_t n = Utf8MultiByteLength(p + i, size - i); n == 0) {
            // Replaces one byte and retries at the next, so valid text after a bad byte survives.
            out += kReplacement;
            ++i;
        } else if (n == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
            // These two separators count as line ends in older JavaScript and would break a raw
            // literal.
            out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
            i += 3;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    out += '"';
}

std::string MakeNativeCommsStatement(std::string_view name, std::string_view data) {
    std::string statement;
    // The fixed text and four quotes take 45 bytes, so 48 suffices unless escapes lengthen the
    // text.
    statement.reserve(name.size() + data.size() + 48);
    statement += "window.nativeCommsReceiver(";
    AppendScriptStringLiteral(statement, name);
    statement += ", ";
    AppendScriptStringLiteral(statement, data);
    statement += ", \"Native\");";
    return statement;
}

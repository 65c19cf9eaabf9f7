#include "Rtf/RtfReader.h"

#include <cstdint>
#include <sstream>

#include "Util/StringUtils.h"

namespace {

enum class RtfReadMode { WholeText, FirstParagraph };

struct RtfReaderState {
    explicit RtfReaderState(RtfReadMode readMode) : mode(readMode) {}

    std::wstring output;  // one code point per element
    std::string word;
    bool inWord = false;
    RtfReadMode mode;
    bool outputEnabled = false;
    bool lastNotSpace = false;
    uint32_t skipCount = 0;
    // The fallback characters of a \u belong to the group it stands in: the
    // group's end drops those still pending.
    size_t skipDepth = 0;
    size_t depth = 0;  // of groups open now
    bool dropNextSpace = false;
    // RTF's own default is 1, but a document that never says \uc drops no
    // fallback characters after \u.
    uint32_t fallbackCount = 0;
};

constexpr wchar_t kReplacementChar = 0xFFFD;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLetterOrDigit(int c) { return IsDigit(c) || IsLetter(c); }

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Where the pattern u(-?\d+), letters in either case, first matches in the
// word: the position of the sign or first digit, or npos.
size_t FindUnicodeNumber(const std::string& word) {
    for (size_t i = 0; i + 1 < word.size(); ++i) {
        if (word[i] != 'u' && word[i] != 'U') continue;
        if (IsDigit(word[i + 1])) return i + 1;
        if (word[i + 1] == '-' && i + 2 < word.size() && IsDigit(word[i + 2])) return i + 1;
    }
    return std::string::npos;
}

// The same for uc(\d+): the position of the first digit, or npos.
size_t FindFallbackNumber(const std::string& word) {
    for (size_t i = 0; i + 2 < word.size(); ++i) {
        if ((word[i] == 'u' || word[i] == 'U') && (word[i + 1] == 'c' || word[i + 1] == 'C') &&
            IsDigit(word[i + 2])) {
            return i + 2;
        }
    }
    return std::string::npos;
}

// The character a \u word stands for. Editors write characters above U+FFFF
// as two \u words holding a surrogate pair; WideToUtf8 joins those. Values
// that are no character at all become U+FFFD.
wchar_t UnicodeWordChar(const std::string& word, size_t numberPos) {
    LeadingInt number = ReadLeadingInt(std::string_view(word).substr(numberPos));
    if (number.overflowed) return kReplacementChar;
    int64_t n = number.value;
    if (n < 0) n += 65536;
    if (n < 0 || n > 0x10FFFF) return kReplacementChar;
    return static_cast<wchar_t>(n);
}

// Returns false when the read has to stop (the end of the first paragraph).
bool RtfAppendChar(RtfReaderState& state, wchar_t c) {
    if (c == 0) return true;
    if (c == L' ' && state.dropNextSpace) return true;
    // Fallback characters are dropped also where nothing is output (the
    // header), or the first characters of the body would go in their place.
    if (state.skipCount > 0) {
        --state.skipCount;
        return true;
    }
    if (!state.outputEnabled) return true;
    if (state.mode == RtfReadMode::FirstParagraph && (c == L'\n' || c == L'\r') && state.lastNotSpace) {
        return false;
    }
    state.lastNotSpace = c != L' ';
    state.output.push_back(c);
    return true;
}

bool EndControlWord(RtfReaderState& state) {
    const std::string& word = state.word;
    bool goOn = true;
    if (word == "pard") {
        state.outputEnabled = true;
    } else if (word == "par" || word == "line") {
        goOn = RtfAppendChar(state, L'\n');
    } else if (size_t at = FindUnicodeNumber(word); at != std::string::npos) {
        goOn = RtfAppendChar(state, UnicodeWordChar(word, at));
        if (goOn) {
            state.skipCount = state.fallbackCount;
            state.skipDepth = state.depth;
        }
    } else if (size_t digits = FindFallbackNumber(word); digits != std::string::npos) {
        LeadingInt count = ReadLeadingInt(std::string_view(word).substr(digits));
        if (!count.overflowed) state.fallbackCount = static_cast<uint32_t>(count.value);
    }
    state.dropNextSpace = true;
    state.inWord = false;
    return goOn;
}

// A byte outside a control word. Returns false when the read has to stop.
bool HandleByte(RtfReaderState& state, int c, std::streambuf& in) {
    switch (c) {
        case '{':
            ++state.depth;
            return true;
        case '}':
            if (state.depth <= state.skipDepth) state.skipCount = 0;
            if (state.depth > 0) --state.depth;
            return true;
        case '\n':
        case '\r':
            return true;
        case '\\':
            break;
        default:
            // Raw bytes are taken as ISO 8859-1, as the hex escapes are.
            return RtfAppendChar(state, static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }

    int next = in.sgetc();
    if (next == std::char_traits<char>::eof()) return true;
    if (IsLetterOrDigit(next)) {
        state.inWord = true;
        state.word.clear();
        return true;
    }
    in.sbumpc();
    switch (next) {
        case '\\':
        case '{':
        case '}':
        case '\n':
        case '\r':
            return RtfAppendChar(state, static_cast<wchar_t>(next));
        case '\'': {
            // Only hex digits are taken, so a broken escape cannot swallow the
            // backslash of the control word after it.
            int value = 0;
            int digits = 0;
            while (digits < 2 && HexDigitValue(in.sgetc()) >= 0) {
                value = value * 16 + HexDigitValue(in.sbumpc());
                ++digits;
            }
            return digits == 2 ? RtfAppendChar(state, static_cast<wchar_t>(value)) : true;
        }
        case '-':
        case '_':
            return RtfAppendChar(state, L'-');
        case '~':
            return RtfAppendChar(state, L' ');
        default:
            return true;
    }
}

std::string FinishOutput(std::wstring& output) {
    for (size_t i = 0; i < output.size(); ++i) {
        if (IsHighSurrogate(output[i]) && i + 1 < output.size() && IsLowSurrogate(output[i + 1])) {
            ++i;  // a pair
        } else if (IsHighSurrogate(output[i]) || IsLowSurrogate(output[i])) {
            output[i] = kReplacementChar;
        }
    }
    // Every element is a character or half of a pair by now, so this holds.
    return WideToUtf8(output).value_or(std::string());
}

std::string ReadRtf(std::istream& stream, bool& ok, RtfReadMode mode) {
    std::streambuf* in = stream.rdbuf();
    if (stream.fail() || in == nullptr) {
        ok = false;
        return {};
    }
    ok = true;
    RtfReaderState state(mode);
    constexpr int kEnd = std::char_traits<char>::eof();
    for (int c = in->sbumpc(); c != kEnd; c = in->sbumpc()) {
        state.dropNextSpace = false;
        if (state.inWord) {
            if (IsLetterOrDigit(c) || (c == '-' && !state.word.empty() && IsLetter(state.word.back()))) {
                state.word.push_back(static_cast<char>(c));
                continue;
            }
            if (!EndControlWord(state)) break;
        }
        if (!HandleByte(state, c, *in)) break;
    }
    return FinishOutput(state.output);
}

}  // namespace

std::string RtfToText(std::istream& in, bool& ok) { return ReadRtf(in, ok, RtfReadMode::WholeText); }

std::string RtfFirstParagraphToText(std::istream& in, bool& ok) {
    return ReadRtf(in, ok, RtfReadMode::FirstParagraph);
}

std::string RtfToText(const std::string& rtf) {
    std::istringstream in(rtf);
    bool ok = false;
    return RtfToText(in, ok);
}

std::string RtfFirstParagraphToText(const std::string& rtf) {
    std::istringstream in(rtf);
    bool ok = false;
    return RtfFirstParagraphToText(in, ok);
}

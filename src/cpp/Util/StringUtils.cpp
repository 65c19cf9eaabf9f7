/*
 * Helpers for byte strings that mostly hold UTF-8: comparing without case, checking and repairing
 * UTF-8, cutting, splitting, joining, trimming, escaping and reading numbers. Utf8MultiByteLength
 * judges multi-byte sequences for the checking, repairing and widening functions, the escapers run
 * ordered pairs through ReplaceAll, and the integer and Guid list parsers start from Split. Number
 * reading goes from ReadLeadingDigits, which collects a sign and a magnitude, to SaturatedInteger,
 * which fits them to a type. The state that changes at run time is the lowering locale, which
 * EqualsIgnoreCase and FindIgnoreCase set up before they read it.
 */
#include "Util/StringUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <limits>
#include <locale>
#include <mutex>
#include <regex>

#include "Util/Guid.h"
#include "Util/JsonUtils.h"

namespace {

// --- the lowering locale ------------------------------------------------------
// Starts as the classic locale; the first case-insensitive comparison swaps
// in the user's locale exactly once. The published object is never changed
// or freed afterwards, so readers need no lock.

struct Lowering {
    // Must be declared before ctype: members are initialised in this order, and the facet is taken
    // from this copy. Holding the locale here also keeps the facet alive for as long as the object
    // exists.
    std::locale locale;
    const std::ctype<char>* ctype;
    explicit Lowering(const std::locale& l) : locale(l), ctype(&std::use_facet<std::ctype<char>>(locale)) {}
};

const Lowering& ClassicLowering() {
    // A function-local static, so it is built on first use, under the language's guarantee that
    // only one thread does it.
    static const Lowering classic(std::locale::classic());
    return classic;
}

// Null until the user's locale is loaded, and still null if loading failed; LoweringFacet then
// falls back to the classic one.
std::atomic<const Lowering*> gUserLowering{nullptr};
std::once_flag gUserLoweringOnce;

void SetUpLoweringLocale() {
    // The exception must be caught inside the lambda. If it escaped, call_once would count the
    // call as not done, pass the error to the comparison and try again at the next one.
    std::call_once(gUserLoweringOnce, [] {
        try {
            // Deliberately never freed: ToLower may read it until the process ends.
            gUserLowering.store(new Lowering(std::locale("")), std::memory_order_release);
        } catch (...) {
            // An environment locale that is not installed: keep the classic one.
        }
    });
}

const std::ctype<char>& LoweringFacet() {
    // The acquire pairs with the release in SetUpLoweringLocale, so a thread that sees the pointer
    // also sees the finished object behind it.
    const Lowering* user = gUserLowering.load(std::memory_order_acquire);
    return *(user != nullptr ? user : &ClassicLowering())->ctype;
}

// --- byte sets -------------------------------------------------------------------

class ByteSet {
public:
    explicit ByteSet(std::string_view chars) {
        // Read as unsigned char, because a plain char may be signed and a byte such as 0xC3 would
        // then be a negative index. The lookup below casts for the same reason.
        for (unsigned char c : chars) {
            has_[c] = true;
        }
    }
    bool operator()(char c) const { return has_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> has_{};
};

// --- UTF-8 sequences ---------------------------------------------------------------

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Expects a sequence that Utf8MultiByteLength has accepted with this length; it checks nothing
// itself.
char32_t DecodeMultiByte(const unsigned char* p, size_t length) {
    // The mask strips the length marker from the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4
    // bytes. For C3 A9, 0xC3 gives 3, and (3 << 6) | 0x29 is 0xE9.
    char32_t cp = p[0] & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp;
}

const char kReplacementCharacter[] = "\xEF\xBF\xBD";
const char kLineSeparator[] = "\xE2\x80\xA8";

// Cuts at the first byte of marks at or after n; TruncateUtf8 keeps the cut
// off a character boundary.
std::string TruncateAtMark(const std::string& text, int n, const char* marks, bool cutAtNWithoutMark) {
    // A negative n must not reach the cast, where it would become a huge size and return the text
    // uncut. It is treated as 0 in the search below.
    if (n >= 0 && text.size() <= static_cast<size_t>(n)) {
        return text;
    }
    // The search starts at n, so the result can be longer than n: "Hello big world" with n = 7 and
    // a space as mark is cut at 9, giving "Hello big". The mark itself is left out.
    const size_t at = text.find_first_of(marks, static_cast<size_t>(std::max(n, 0)));
    if (at != std::string::npos) {
        return TruncateUtf8(text, static_cast<int>(at));
    }
    return cutAtNWithoutMark ? TruncateUtf8(text, n) : text;
}

// printf's "%0*lld": zero-filled to width places, a minus sign included.
std::string ZeroPadded(long long value, size_t width) {
    std::string digits = IntToString(value);
    const bool negative = value < 0;
    const size_t have = digits.size();
    if (have >= width) {
        return digits;
    }
    // The zeros go after the minus sign: -5 at width 4 becomes "-005".
    digits.insert(negative ? 1 : 0, width - have, '0');
    return digits;
}

using Replacements = std::initializer_list<std::pair<const char*, const char*>>;

// The replacements one after the other, each over the whole text.
void ReplaceEach(std::string& text, Replacements pairs) {
    // Later pairs also work on what earlier ones inserted, so the order of the pairs is part of
    // the result.
    for (const auto& [from, to] : pairs) {
        ReplaceAll(text, from, to);
    }
}

std::string Replaced(std::string text, Replacements pairs) {
    ReplaceEach(text, pairs);
    return text;
}

}  // namespace

// --- replacing, case and membership -------------------------------------------

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty from would be found at each position without moving scan forward, and the loop
    // would not end.
    if (from.empty()) {
        return;
    }
    size_t found = text.find(from);
    if (found == std::string::npos) {
        return;
    }
    std::string result;
    result.reserve(text.size());
    size_t scan = 0;
    for (; found != std::string::npos; found = text.find(from, scan)) {
        // Copies the stretch between two matches, then the replacement. The search goes on behind
        // the match in the old text, so a to that contains from is not replaced again, and "aaa"
        // with "aa" to "b" gives "ba".
        result.append(text, scan, found - scan);
        result.append(to);
        scan = found + from.size();
    }
    result.append(text, scan, std::string::npos);
    text.swap(result);
}

std::string ToLower(const std::string& text) {
    // Does not set up the user's locale: until EqualsIgnoreCase or FindIgnoreCase has run once,
    // the classic locale does the lowering. It works byte by byte, so the length stays the same.
    std::string result(text);
    if (!result.empty()) {
        LoweringFacet().tolower(result.data(), result.data() + result.size());
    }
    return result;
}

std::string ToUpper(const std::string& text) {
    std::string result(text);
    // Changes only a to z, whatever the locale; the bytes of multi-byte characters stay as they
    // are.
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    SetUpLoweringLocale();
    if (a.size() != b.size()) {
        return false;  // lowering keeps the length
    }
    // Fetched once after the set-up, so both texts are lowered by the same facet throughout the
    // loop.
    const std::ctype<char>& facet = LoweringFacet();
    for (size_t i = 0; i < a.size(); ++i) {
        if (facet.tolower(a[i]) != facet.tolower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string::size_type FindIgnoreCase(const std::string& text, const std::string& part) {
    SetUpLoweringLocale();
    if (part.empty()) {
        // An empty part is found at the start, so ContainsIgnoreCase and StartsWithIgnoreCase are
        // true for it.
        return 0;
    }
    // Lowering keeps the length, so the position found in the lowered copy is also valid in text.
    return ToLower(text).find(ToLower(part));
}

bool ContainsIgnoreCase(const std::string& text, const std::string& part) {
    return FindIgnoreCase(text, part) != std::string::npos;
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
    // find gives the leftmost match, so 0 means a prefix. When the text does not start with the
    // prefix, the search still runs on through the rest.
    return FindIgnoreCase(text, prefix) == 0;
}

bool StartsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return text.starts_with(prefix); });
}

bool ContainsAnyOf(const std::string& text, const std::string& chars) {
    return text.find_first_of(chars) != std::string::npos;
}

bool ContainsAnyNotOf(const std::string& text, const std::string& chars) {
    return text.find_first_not_of(chars) != std::string::npos;
}

bool JsonTextEqual(const std::string& a, const std::string& b) {
    const std::optional<Json::Value> va = JsonParse(a);
    // A text that does not parse equals nothing, not even an identical copy of itself. Parsed
    // values are compared, so spacing between tokens does not count.
    if (!va) {
        return false;
    }
    const std::optional<Json::Value> vb = JsonParse(b);
    return vb && *va == *vb;
}

// --- UTF-8 --------------------------------------------------------------------------

std::size_t Utf8MultiByteLength(const unsigned char* p, std::size_t available) {
    // Reads p[0] before looking at available, so the caller must have at least one byte. Returns 0
    // for a malformed or cut-off sequence and also for ASCII, which callers handle first.
    const unsigned char lead = p[0];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    size_t length = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so
    // neither is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;        // overlong forms
        else if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;        // overlong forms
        else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first so that p[1] is not read past the end. Only the second byte needs
    // the narrowed range: E0 80 80 fails because 80 is below A0, and ED A0 80 because A0 is above
    // 9F.
    if (available < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(p[i])) {
            return 0;
        }
    }
    return length;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    // Picks the shortest form: 0xE9 gives C3 A9. Surrogates and values above U+10FFFF are not
    // refused here; WideToUtf8 filters them out before it calls.
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    // The check ends at the first NUL, and bytes behind it are not looked at.
    while (i < n && p[i] != 0) {
        // 0x7F is not taken as plain ASCII: it goes on to Utf8MultiByteLength, gets 0 and makes
        // the text invalid.
        if (p[i] < 0x7F) {
            ++i;
            continue;
        }
        const size_t length = Utf8MultiByteLength(p + i, n - i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string SanitizeUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    size_t run = 0;  // start of the bytes kept as they are, copied in one go
    size_t i = 0;
    // Stops at the first NUL, so the result ends there. Control characters other than tab, line
    // feed and carriage return are replaced like malformed bytes, though IsValidUtf8 accepts them.
    while (i < n && p[i] != 0) {
        const unsigned char b = p[i];
        if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r') {
            ++i;
            continue;
        }
        const size_t length = b >= 0x80 ? Utf8MultiByteLength(p + i, n - i) : 0;
        if (length > 0) {
            i += length;
            continue;
        }
        // Flushes the good bytes gathered since run, then writes one replacement character for
        // this single byte. A three-byte character cut off after E2 82 therefore yields two of
        // them.
        out.append(text, run, i - run).append(kReplacementCharacter);
        ++i;  // the bytes after a bad one are examined afresh
        run = i;
    }
    out.append(text, run, i - run);
    return out;
}

std::string TruncateUtf8(const std::string& text, int n) {
    if (n <= 0) {
        return {};
    }
    const auto cut = static_cast<size_t>(n);
    if (cut >= text.size()) {
        return text;
    }
    // If the first byte left out is no continuation byte, the cut lies between two characters.
    if (!IsContinuation(static_cast<unsigned char>(text[cut]))) {
        return text.substr(0, cut);
    }
    // Leave out the character that straddles the cut, also when it is the first.
    for (size_t i = cut; i-- > 0;) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
            return text.substr(0, i);
        }
    }
    return text.substr(0, cut);  // no lead byte at all: nothing to keep whole
}

std::string TruncateAtWordBreak(const std::string& text, int n) {
    // Without a break at or after n, the text is cut at n itself, on a character boundary.
    return TruncateAtMark(text, n, " ,.:;!?()/\n", true);
}

std::string TruncateAtSentenceEnd(const std::string& text, int n) {
    // Without a sentence mark at or after n, the whole text comes back, however long.
    return TruncateAtMark(text, n, ".!?:", false);
}

std::optional<std::wstring> Utf8ToWide(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::wstring out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        // A NUL is converted like other ASCII, so unlike IsValidUtf8 this goes on behind it.
        if (p[i] < 0x80) {
            out.push_back(static_cast<wchar_t>(p[i]));
            ++i;
            continue;
        }
        const size_t length = Utf8MultiByteLength(p + i, n - i);
        if (length == 0) {
            return std::nullopt;
        }
        const char32_t cp = DecodeMultiByte(p + i, length);
        // Writes UTF-16 surrogate pairs whatever the width of wchar_t. U+1F600 less 0x10000 is
        // 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += length;
    }
    return out;
}

std::optional<std::string> WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = static_cast<char32_t>(text[i]);
        // Joins a high and a low surrogate into one code point, and the extra ++i skips the low
        // half. Values above 0xFFFF held in one wide wchar_t are accepted too.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            const auto low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A surrogate still here had no partner, so the whole conversion fails rather than writing
        // invalid UTF-8.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return std::nullopt;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// --- splitting and joining ----------------------------------------------------------

std::vector<std::string> Split(const std::string& text, const std::string& delimiters, bool /*skipEmpty*/) {
    // Each byte of delimiters is a delimiter on its own. Empty pieces are dropped whatever the
    // third argument says: "a,,b," split at "," gives "a" and "b".
    std::vector<std::string> pieces;
    const ByteSet isDelimiter(delimiters);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isDelimiter(text[i])) {
            if (i > start) {
                pieces.emplace_back(text, start, i - start);
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        pieces.emplace_back(text, start, std::string::npos);
    }
    return pieces;
}

std::set<std::string> SplitToSet(const std::string& text, const std::string& delimiters, bool skipEmpty) {
    std::vector<std::string> pieces = Split(text, delimiters, skipEmpty);
    // The strings are moved out of the temporary vector; duplicates collapse and the pieces come
    // back sorted.
    return {std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end())};
}

std::vector<std::string> SplitByAny(const std::string& text, const std::vector<std::string>& delimiters,
                                    bool /*skipEmpty*/) {
    std::vector<std::string> pieces;
    // The next occurrence of each delimiter, searched again only once the
    // cut has passed it, so that the split stays linear in the text.
    std::vector<size_t> next(delimiters.size(), 0);
    for (size_t d = 0; d < delimiters.size(); ++d) {
        // An empty delimiter is marked as not found. It would match at pos with length 0, and the
        // loop below would stand still.
        next[d] = delimiters[d].empty() ? std::string::npos : text.find(delimiters[d]);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos;
        size_t bestLength = 0;
        for (size_t d = 0; d < delimiters.size(); ++d) {
            // Only a position left behind by the last cut is searched again. One that is npos
            // stays so, since a delimiter missing from the rest cannot turn up later.
            if (next[d] != std::string::npos && next[d] < pos) {
                next[d] = text.find(delimiters[d], pos);
            }
            // Order decides between delimiters that start at the same place: "xabcy" with "ab"
            // before "abc" gives "x" and "cy", the other way round "x" and "y".
            if (next[d] < best) {  // a tie keeps the delimiter listed first
                best = next[d];
                bestLength = delimiters[d].size();
            }
        }
        if (best == std::string::npos) {
            pieces.emplace_back(text, pos, std::string::npos);
            break;
        }
        // Nothing is added when a delimiter starts right at pos, so adjoining delimiters make no
        // empty piece.
        if (best > pos) {
            pieces.emplace_back(text, pos, best - pos);
        }
        pos = best + bestLength;
    }
    return pieces;
}

std::vector<std::string> SplitLines(const std::string& text) {
    // "\r\n" needs no entry of its own: the cut at "\r" leaves an empty piece before "\n", which
    // is dropped. Blank lines vanish in the same way, so positions in the result are not line
    // numbers.
    static const std::vector<std::string> kLineEnds{"\n", "\r", kLineSeparator};
    return SplitByAny(text, kLineEnds, true);
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
    // Must come before the size is worked out, where items.size() - 1 would wrap round for an
    // empty list.
    if (items.empty()) {
        return {};
    }
    size_t total = separator.size() * (items.size() - 1);
    for (const std::string& item : items) {
        total += item.size();
    }
    std::string result;
    result.reserve(total);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            result.append(separator);
        }
        result.append(items[i]);
    }
    return result;
}

std::optional<std::vector<int>> ParseIntList(const std::string& text, const std::string& delimiters) {
    std::vector<int> numbers;
    for (const std::string& piece : Split(text, delimiters, false)) {
        const LeadingInt read = ReadLeadingInt(piece);
        // One piece without leading digits or out of int's range fails the whole list. Text after
        // the digits is ignored, so "7,12x" gives 7 and 12; an empty text gives an empty list.
        if (!read.hasDigits || read.overflowed) {
            return std::nullopt;
        }
        numbers.push_back(read.value);
    }
    return numbers;
}

std::string JoinIntList(const std::vector<int>& numbers, const std::string& separator) {
    std::vector<std::string> texts;
    texts.reserve(numbers.size());
    for (int number : numbers) {
        texts.push_back(IntToString(number));
    }
    return Join(texts, separator);
}

std::vector<Guid> ParseGuidList(const std::string& text, const std::string& delimiters) {
    std::vector<Guid> guids;
    for (const std::string& piece : Split(text, delimiters, false)) {
        guids.emplace_back(piece);
    }
    return guids;
}

std::string JoinGuidList(const std::vector<Guid>& guids) {
    std::vector<std::string> texts;
    texts.reserve(guids.size());
    for (const Guid& guid : guids) {
        texts.push_back(guid.ToString());
    }
    // The separator is fixed, so ParseGuidList needs "," among its delimiters to read the result
    // back.
    return Join(texts, ",");
}

// --- trimming and taking ----------------------------------------------------------------

void ClearString(std::string& text) { text.clear(); }

void ClearString(std::string& text, const std::string& other) {
    // Only the length of other counts, its content is not compared: "abcdef" with "xy" leaves
    // "cdef". The min keeps the count within text.
    text.erase(0, std::min(other.size(), text.size()));
}

void TrimLeft(std::string& text, const std::string& chars) {
    if (chars.empty()) {
        return;
    }
    // When all bytes are trimmed the search gives npos, and the min turns that into the full
    // length.
    text.erase(0, std::min(text.find_first_not_of(chars), text.size()));
}

void TrimRight(std::string& text, const std::string& chars) {
    if (chars.empty()) {
        return;
    }
    const size_t last = text.find_last_not_of(chars);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

std::string Trim(const std::string& text, const std::string& chars) {
    std::string result(text);
    TrimLeft(result, chars);
    TrimRight(result, chars);
    return result;
}

namespace {

std::string TakeBefore(std::string& text, size_t at) {
    // With no delimiter found, the whole text is handed over and text is left empty.
    if (at == std::string::npos) {
        std::string all;
        all.swap(text);
        return all;
    }
    std::string before = text.substr(0, at);
    // The delimiter stays at the front of text: "key=value" taken until "=" returns "key" and
    // leaves "=value". The caller must remove it before the next take, which would otherwise
    // return an empty string.
    text.erase(0, at);
    return before;
}

}  // namespace

std::string TakeUntil(std::string& text, const std::string& delimiter) {
    // An empty delimiter takes nothing, whereas empty chars in TakeUntilAnyOf match nowhere and so
    // take the whole text.
    if (delimiter.empty()) {
        return {};
    }
    return TakeBefore(text, text.find(delimiter));
}

std::string TakeUntilAnyOf(std::string& text, const std::string& chars) {
    return TakeBefore(text, text.find_first_of(chars));
}

std::string FirstNonEmptyLine(const std::string& text) {
    for (const std::string& line : SplitLines(text)) {
        std::string trimmed = Trim(line, " \r\n\t");
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return {};
}

std::string CommonPrefix(const std::string& a, const std::string& b) {
    // The four-iterator form stops at the end of the shorter text. Bytes are compared, not
    // characters.
    const auto ends = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return std::string(a.begin(), ends.first);
}

std::string CommonSuffix(const std::string& a, const std::string& b) {
    const auto ends = std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    // base() turns the reverse position of the first difference into the forward position just
    // behind it, where the suffix starts. Prefix and suffix may overlap: for "aa" and "aaa" both
    // are "aa".
    return std::string(ends.first.base(), a.end());
}

// --- escaping -------------------------------------------------------------------------------

std::string XmlEscape(const std::string& text) {
    // "&" must come first; later it would also hit the entities just written and turn "&lt;" into
    // "&amp;lt;". Apostrophes are left alone, so an attribute value needs double quotes around it.
    return Replaced(text, {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}});
}

std::string XmlUnescape(const std::string& text) {
    // "&amp;" last, so that each entity of the input is decoded once.
    return Replaced(text, {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}});
}

std::string EscapeParentheses(const std::string& text) {
    // The result contains "&", so a later XmlEscape would change "&#40;" into "&amp;#40;".
    return Replaced(text, {{"(", "&#40;"}, {")", "&#41;"}});
}

std::string UnescapeParentheses(const std::string& text) {
    return Replaced(text, {{"&#40;", "("}, {"&#41;", ")"}});
}

std::string EscapeScriptString(const std::string& text) {
    std::string result(text);
    EscapeScriptStringInPlace(result);
    return result;
}

std::string& EscapeScriptStringInPlace(std::string& text) {
    // One final line feed is dropped rather than escaped; a second one before it still becomes
    // "\\n".
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // The backslash first, so that the escapes added later stay single.
    ReplaceEach(text, {{"\\", "\\\\"}, {"'", "\\'"}, {"\"", "\\\""}, {"\n", "\\n"}, {"\r", "\\r"},
                       {kLineSeparator, ""}});
    return text;
}

std::string EscapeDelimitedField(const std::string& text) {
    // Only the content is escaped; quotes around the field are left to the caller.
    return Replaced(text, {{"\"", "\"\""}, {"\t", "\\t"}});
}

std::string UnescapeDelimitedField(const std::string& text) {
    return Replaced(text, {{"\"\"", "\""}, {"\\t", "\t"}});
}

std::string RemoveRegexSpecialChars(const std::string& text) {
    // The same bytes a one-class regular expression would match, removed in
    // one pass without the regex engine.
    static const ByteSet special("-[]{}()*+?.,\\^$|#");
    std::string result;
    result.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(result), [](char c) { return !special(c); });
    return result;
}

// --- regular expressions and numbers ----------------------------------------------------------

bool RegexSearch(const std::string& text, const std::string& pattern, bool /*caseFlagUnused*/, bool* patternOk) {
    // Set before the attempt, so the caller's flag has a definite value on each path. A bad
    // pattern and a missing match both return false, and only this flag tells them apart.
    if (patternOk != nullptr) {
        *patternOk = true;
    }
    try {
        std::regex expression;
        // Must come before assign: imbue discards a pattern already set, and the pattern is
        // compiled with the locale in force at that moment.
        expression.imbue(std::locale::classic());  // \w and friends mean ASCII whatever the global locale
        expression.assign(pattern, std::regex::ECMAScript);
        return std::regex_search(text, expression);
    } catch (const std::regex_error&) {
        // The search can throw regex_error as well, for instance when it grows too complex, so a
        // false here does not always mean bad syntax.
        if (patternOk != nullptr) {
            *patternOk = false;
        }
        return false;
    }
}

int HexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string IntToString(int value) { return IntToString(static_cast<long long>(value)); }

std::string IntToString(long long value) {
    // The longest value, "-9223372036854775808", takes 20 characters, so to_chars cannot run out
    // of room and its error code needs no check. It writes no NUL, hence the end pointer below.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string PadTwoDigits(int value) { return PadTwoDigits(static_cast<long long>(value)); }

// A negative number gets one more place for its sign, so -5 gives "-05". PadFourDigits counts the
// sign within its four places and gives "-005".
std::string PadTwoDigits(long long value) { return ZeroPadded(value, value < 0 ? 3 : 2); }

std::string PadFourDigits(int value) { return PadFourDigits(static_cast<long long>(value)); }

std::string PadFourDigits(long long value) { return ZeroPadded(value, 4); }

// --- shared number reading ---------------------------------------------------------------------

LeadingDigits ReadLeadingDigits(std::string_view text) {
    LeadingDigits read;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // The sign is recorded even when no digit follows, so callers must look at hasDigits
        // before they use the result.
        read.negative = text[i] == '-';
        ++i;
    }
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        read.hasDigits = true;
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, since the product itself could wrap. With 1844674407370955161
        // read so far, a 5 still fits and gives exactly the largest value, while a 6 overflows.
        // Once saturated, each further digit fails the test again, so the value stays put.
        if (read.magnitude > (kLargest - digit) / 10) {
            read.overflowed = true;
            read.magnitude = kLargest;  // keep reading digits, but saturated
        } else {
            read.magnitude = read.magnitude * 10 + digit;
        }
    }
    return read;
}

namespace {

template <typename T>
LeadingInteger<T> SaturatedInteger(std::string_view text) {
    const LeadingDigits digits = ReadLeadingDigits(text);
    // The negative side reaches one further than the positive: for int the limit is 2147483647, or
    // 2147483648 after a minus sign.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (digits.negative ? 1 : 0);
    const std::uint64_t magnitude = std::min(digits.magnitude, limit);
    LeadingInteger<T> read;
    read.hasDigits = digits.hasDigits;
    read.overflowed = digits.magnitude > limit;
    // Negates in unsigned arithmetic, where wrapping is defined, because the smallest value has no
    // positive counterpart in T. "-2147483649" read as int is clamped to 2147483648, gives
    // -2147483648 and has overflowed set.
    read.value = static_cast<T>(digits.negative ? 0 - magnitude : magnitude);
    return read;
}

}  // namespace

LeadingInt ReadLeadingInt(std::string_view text) { return SaturatedInteger<int>(text); }

LeadingInteger<std::int64_t> ReadLeadingInt64(std::string_view text) {
    return SaturatedInteger<std::int64_t>(text);
}

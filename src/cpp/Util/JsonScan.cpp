/*
 * Checks a whole JSON text in one forward pass and builds at most the values asked for. A Scanner
 * moves one position, p_, over the text: Value, Object, Array, String and Number test what they
 * read and step past it, while Build walks the same grammar and fills a Json::Value where pick
 * says so. A false from one of them ends the scan without a result, so whatever was stored by then
 * is discarded. One Scanner serves one text, since p_ is not set back.
 */
#include "Util/JsonScan.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Util/JsonCursor.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"

namespace {

// The rules below are JsonParse's (Util/JsonUtils.cpp), followed step by
// step: any difference would make the two disagree about a document.
constexpr int kMaxDepth = 1000;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Flags with 0x80 the bytes of word equal to value. The xor turns a match into 0x00, and 0x00 - 1
// borrows to 0xFF, which sets the high bit; ~v removes bytes whose high bit was set beforehand. A
// borrow can also flag a 0x01 just above a match, as for '#' (0x23) after '"' (0x22), so flags
// above the lowest one prove nothing.
constexpr std::uint64_t HasByte(std::uint64_t word, std::uint8_t value) {
    const std::uint64_t v = word ^ (kOnes * value);
    return (v - kOnes) & ~v & kHighBits;
}

// Inside a text only a quote or a backslash ends a plain run: the bytes of a
// multi-byte character are never either.
const char* FindQuoteOrBackslash(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (found != 0) {
            // Bit i of the mask stands for byte i, so the number of trailing zeros is the distance
            // to the first match: mask 101000 in binary gives p + 3.
            return p + __builtin_ctz(static_cast<unsigned>(found));
        }
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // The lowest byte flagged is the first match (higher flags may be borrows).
        const std::uint64_t found = HasByte(word, '"') | HasByte(word, '\\');
        if (found != 0) {
            // The flag is bit 7 of its byte, so a match in byte 2 is bit 23, and 23 >> 3 gives 2.
            // This counts on a little-endian load, where the first byte in memory is the lowest.
            return p + (std::countr_zero(found) >> 3);
        }
        p += 8;
    }
    while (p != end && *p != '"' && *p != '\\') {
        ++p;
    }
    return p;
}

class Scanner : json_text::Cursor {
public:
    Scanner(const char* begin, const char* end) : Cursor(begin, end) {}

    // Runs over the whole text even after key has turned up, since a later member may repeat it
    // and an error further on must still refuse the document.
    std::optional<JsonMemberScan> Document(std::string_view key) {
        SkipByteOrderMark();
        JsonMemberScan found;
        if (!SkipSpace() || p_ == end_) {
            return std::nullopt;
        }
        // Only an object at the top is searched, entered at depth 1 just as Value(0) would enter
        // it. Any other value is merely checked, and found stays Missing.
        const bool valid = *p_ == '{' ? Object(1, &key, &found) : Value(0, nullptr);
        if (!valid || !SkipSpace() || p_ != end_) {
            return std::nullopt;
        }
        return found;
    }

    // An empty or blank text fails in Build whatever pick answers, because both Value and Build
    // refuse to start at the end.
    std::optional<Json::Value> Picked(const std::function<JsonPick(const JsonPath&)>& pick) {
        SkipByteOrderMark();
        JsonPath path;
        Json::Value built;
        if (!SkipSpace() || !Build(0, path, pick, pick(path), built) || !SkipSpace() || p_ != end_) {
            return std::nullopt;
        }
        return built;
    }

private:
    // A value, built as picked. Whole values and scalars are read by
    // JsonParse itself, so that they are exactly what it makes of them.
    bool Build(int depth, JsonPath& path, const std::function<JsonPick(const JsonPath&)>& pick, JsonPick how,
               Json::Value& out) {
        // A skipped value is still checked in full, so an error inside it refuses the document;
        // out is left untouched.
        if (how == JsonPick::Skip) {
            return Value(depth, nullptr);
        }
        if (p_ == end_) {
            return false;
        }
        const char open = *p_;
        if (how == JsonPick::Whole || (open != '{' && open != '[')) {
            const char* start = p_;
            // This pass finds where the value ends and applies the depth limit counted from the
            // top of the document. JsonParse below starts again from depth 0: a value at depth 600
            // with 500 nested arrays would satisfy it, but is refused here because 1100 exceeds
            // kMaxDepth.
            if (!Value(depth, nullptr)) {
                return false;
            }
            std::optional<Json::Value> whole = JsonParse(std::string_view(start, static_cast<std::size_t>(p_ - start)));
            if (!whole) {
                return false;
            }
            out = std::move(*whole);
            return true;
        }
        if (depth + 1 > kMaxDepth) {
            return false;
        }
        if (open == '[') {
            out = Json::Value(Json::arrayValue);
            path.emplace_back("[]");
            // The path is the same for each element, so pick is asked once per array, even for an
            // empty one. The answer then holds for all elements: either the array stays empty or
            // each element is appended and keeps its index.
            const JsonPick elements = pick(path);
            const bool built = Sequence(']', [&] {
                if (elements == JsonPick::Skip) {
                    return Value(depth + 1, nullptr);
                }
                // The element is appended first and built in place through the reference that
                // append returns.
                return Build(depth + 1, path, pick, elements, out.append(Json::Value()));
            });
            path.pop_back();
            return built;
        }
        out = Json::Value(Json::objectValue);
        return Sequence('}', [&] {
            const char* keyStart = p_;
            if (p_ == end_ || *p_ != '"' || !String(nullptr, nullptr)) {
                return false;
            }
            // The quotes stay in this view because JsonParse needs them to read the key as a text;
            // inner is the key without them.
            const std::string_view quoted(keyStart, static_cast<std::size_t>(p_ - keyStart));
            // Plain ASCII keys read as they are; any other goes through JsonParse.
            const std::string_view inner = quoted.substr(1, quoted.size() - 2);
            if (std::all_of(inner.begin(), inner.end(), [](char c) { return c != '\\' && c > 0; })) {
                path.emplace_back(inner);
            } else if (const std::optional<Json::Value> key = JsonParse(quoted)) {
                path.push_back(key->asString());
            } else {
                return false;
            }
            // From here on the key is on the path, so each return has to pop it again, or the
            // paths given to pick for later members would be wrong.
            if (!SkipSpace() || p_ == end_ || *p_ != ':') {
                path.pop_back();
                return false;
            }
            ++p_;
            if (!SkipSpace()) {
                path.pop_back();
                return false;
            }
            const JsonPick member = pick(path);
            // out[...] creates the member, so it must not be evaluated for a skipped one, which
            // has to be absent rather than null. For a repeated key it yields the existing member,
            // which Build overwrites.
            const bool built = member == JsonPick::Skip ? Value(depth + 1, nullptr)
                                                        : Build(depth + 1, path, pick, member, out[path.back()]);
            path.pop_back();
            return built;
        });
    }

    // One value; when found is given, what it is goes there.
    bool Value(int depth, JsonMemberScan* found) {
        if (p_ == end_) {
            return false;
        }
        using Kind = JsonMemberScan::Kind;
        // Resets all fields before setting the kind, so that nothing remains of an earlier member
        // with the same key: after {"a":5,"a":null} the result is Null with integer 0. Storing
        // before the value has been checked is harmless, as a failure discards the result.
        const auto set = [found](Kind kind) {
            if (found != nullptr) {
                *found = JsonMemberScan();
                found->kind = kind;
            }
        };
        switch (*p_) {
            case '{':
                set(Kind::Other);
                return Object(depth + 1, nullptr, nullptr);
            case '[':
                set(Kind::Other);
                return Array(depth + 1);
            case '"':
                set(Kind::Other);
                return String(nullptr, nullptr);
            case 't':
                set(Kind::Boolean);
                if (found != nullptr) found->boolean = true;
                return Literal("true");
            // The reset in set has already made boolean false.
            case 'f':
                set(Kind::Boolean);
                return Literal("false");
            case 'n':
                set(Kind::Null);
                return Literal("null");
            default:
                return Number(found);
        }
    }

    // With key, the value of each member of that name goes to found; the
    // last one stays.
    bool Object(int depth, const std::string_view* key, JsonMemberScan* found) {
        // Checked on entry, before recursing, which bounds the use of the stack: 1000 nested
        // containers pass, the 1001st is refused.
        if (depth > kMaxDepth) {
            return false;
        }
        return Sequence('}', [&] {
            bool matches = false;
            if (p_ == end_ || *p_ != '"' || !String(key, &matches) || !SkipSpace() || p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            // Nested objects get no key, so only members of the outermost object can match. Value
            // adds 1 to depth itself when it meets another container.
            return SkipSpace() && Value(depth, matches ? found : nullptr);
        });
    }

    bool Array(int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        return Sequence(']', [&] { return Value(depth, nullptr); });
    }

    // A text at p_. With key, *matches says whether its decoded characters
    // are exactly those of key (which is ASCII).
    bool String(const std::string_view* key, bool* matches) {
        ++p_;
        std::size_t matched = 0;
        // Without a key same starts false, which turns off the comparisons and makes *matches
        // false.
        bool same = key != nullptr;
        for (;;) {
            const char* run = p_;
            p_ = FindQuoteOrBackslash(p_, end_);
            if (same) {
                const std::size_t length = static_cast<std::size_t>(p_ - run);
                // While same holds, matched is at most key->size(), so the subtraction cannot
                // wrap. Once same is false, matched is no longer used to index key.
                same = length <= key->size() - matched && std::memcmp(run, key->data() + matched, length) == 0;
                matched += length;
            }
            if (p_ == end_) {
                return false;
            }
            if (*p_ == '"') {
                ++p_;
                if (matches != nullptr) {
                    *matches = same && matched == key->size();
                }
                return true;
            }
            if (end_ - p_ < 2) {
                return false;
            }
            long decoded = -1;
            switch (p_[1]) {
                case '"': decoded = '"'; break;
                case '\\': decoded = '\\'; break;
                case '/': decoded = '/'; break;
                case 'b': decoded = '\b'; break;
                case 'f': decoded = '\f'; break;
                case 'n': decoded = '\n'; break;
                case 'r': decoded = '\r'; break;
                case 't': decoded = '\t'; break;
                case 'u':
                    decoded = EscapedUnit();
                    if (decoded < 0) {
                        return false;
                    }
                    // Skips the four hex digits; the backslash and the "u" are covered by the step
                    // of 2 shared by all escapes.
                    p_ += 4;
                    break;
                default:
                    return false;
            }
            p_ += 2;
            if (same) {
                // Anything beyond ASCII, a surrogate half included, differs from key.
                same = decoded < 0x80 && matched < key->size() && (*key)[matched] == static_cast<char>(decoded);
                ++matched;
            }
        }
    }

    // Whether a number's magnitude surely lies between 1e-300 and 1e300 (or is
    // zero), so that reading it as a double cannot fail.
    static bool SurelyInRange(const char* digits, const char* digitsEnd, const char* fraction, const char* fractionEnd,
                              std::int64_t exponent) {
        const char* first = digits;
        while (first != digitsEnd && *first == '0') {
            ++first;
        }
        std::int64_t scale = 0;  // the value lies in [10^(scale-1), 10^scale)
        if (first != digitsEnd) {
            // For 00123e5 three digits are left after the zeros, so scale is 3 + 5 = 8, and 1.23e7
            // lies in [1e7, 1e8).
            scale = (digitsEnd - first) + exponent;
        } else {
            const char* significant = fraction;
            while (significant != fractionEnd && *significant == '0') {
                ++significant;
            }
            if (significant == fractionEnd) {
                return true;  // zero
            }
            // For 0.00456e2 two zeros precede the 4, so scale is 2 - 2 = 0, and 0.456 lies in
            // [0.1, 1).
            scale = exponent - (significant - fraction);
        }
        return scale >= -300 && scale <= 300;
    }

    // Tries the cheap answers first: a number nobody asked for is converted only when its size
    // leaves doubt. A requested one becomes the narrowest kind that holds it: Integer, then
    // Unsigned, then Real.
    bool Number(JsonMemberScan* found) {
        Cursor::Number number;
        if (!ReadNumber(number)) {
            return false;
        }
        if (number.whole) {
            // Whole numbers of up to 300 number.digits read as an integer or, when
            // too large for one, as a real in range.
            if (found == nullptr && number.digitsEnd - number.digits <= 300) {
                return true;
            }
            // Reads the digits without the sign, so that one conversion covers both 64-bit ranges.
            // More digits than fit give an error here and go on to the reading as a real.
            std::uint64_t magnitude = 0;
            const auto [ptr, ec] = std::from_chars(number.digits, number.digitsEnd, magnitude);
            if (ec == std::errc() && ptr == number.digitsEnd) {
                constexpr std::uint64_t kLargestNegative = std::uint64_t{1} << 63;
                constexpr auto kLargestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                if (number.negative && magnitude <= kLargestNegative) {
                    // Negating as unsigned avoids overflow at the lower limit: for
                    // -9223372036854775808 the magnitude is 2^63, 0 - 2^63 wraps to the same bits,
                    // and the cast makes them the smallest int64_t. One further below falls
                    // through and becomes a Real.
                    SetInteger(found, static_cast<std::int64_t>(0 - magnitude));
                    return true;
                }
                if (!number.negative) {
                    // 9223372036854775807 is still an Integer; 9223372036854775808 is Unsigned.
                    if (found != nullptr && magnitude > kLargestSigned) {
                        *found = JsonMemberScan();
                        found->kind = JsonMemberScan::Kind::Unsigned;
                        found->unsignedInteger = magnitude;
                    } else {
                        SetInteger(found, static_cast<std::int64_t>(magnitude));
                    }
                    return true;
                }
            }
        }
        if (found == nullptr &&
            SurelyInRange(number.digits, number.digitsEnd, number.fraction, number.fractionEnd, number.exponent)) {
            return true;
        }
        double value = 0;
        const auto [ptr, ec] = std::from_chars(number.start, p_, value);
        // A number such as 1e400 is an error here and refuses the whole text, even when its value
        // was not asked for.
        if (ec != std::errc() || ptr != p_) {
            return false;
        }
        if (found != nullptr) {
            *found = JsonMemberScan();
            found->kind = JsonMemberScan::Kind::Real;
            found->real = value;
        }
        return true;
    }

    static void SetInteger(JsonMemberScan* found, std::int64_t value) {
        // found is null when a skipped number has over 300 digits but, thanks to leading zeros,
        // still fits 64 bits.
        if (found != nullptr) {
            *found = JsonMemberScan();
            found->kind = JsonMemberScan::Kind::Integer;
            found->integer = value;
        }
    }

};

}  // namespace

std::optional<JsonMemberScan> JsonScanTopLevelMember(std::string_view text, std::string_view key) {
    return Scanner(text.data(), text.data() + text.size()).Document(key);
}

// The catch also covers pick: a std::exception thrown by it ends as nullopt, not in the caller.
std::optional<Json::Value> JsonParsePicked(std::string_view text, const std::function<JsonPick(const JsonPath&)>& pick) {
    try {
        return Scanner(text.data(), text.data() + text.size()).Picked(pick);
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory, as JsonParse answers it
    }
}

/*
 * Turns JSON text into Json::Value trees, looks values up in them and writes them back as text. A
 * Parser descends recursively over the text, one method per kind of value, each moving the shared
 * position p_ past what it has read and filling the Json::Value it is given; one false stops the
 * whole parse. The lookups rest on one another: JsonGet functions fetch a member through Member,
 * which answers null where there is none, and the JsonAs functions replace a value of the wrong
 * type by the fallback. Reading and writing catch standard exceptions and report them through an
 * empty result.
 */
#include "Util/JsonUtils.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "Util/JsonCursor.h"
#include "Util/StringUtils.h"

namespace {

// Containers nest at most this deep; deeper input is refused, not recursed.
constexpr int kMaxDepth = 1000;

class Parser : json_text::Cursor {
public:
    Parser(const char* begin, const char* end) : Cursor(begin, end) {}

    bool ParseDocument(Json::Value& out) {
        SkipByteOrderMark();
        // The last test refuses text after the value, such as "1 2"; white space and comments may
        // follow.
        return SkipSpace() && ParseValue(out, 0) && SkipSpace() && p_ == end_;
    }

private:
    bool ParseValue(Json::Value& out, int depth) {
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
            case '{':
                return ParseObject(out, depth + 1);
            case '[':
                return ParseArray(out, depth + 1);
            case '"': {
                std::string text;
                if (!ParseString(text)) {
                    return false;
                }
                out = Json::Value(text);
                return true;
            }
            case 't':
                // out is set before the word has been checked; that is harmless because a failure
                // makes JsonParse drop the whole tree.
                out = Json::Value(true);
                return Literal("true");
            case 'f':
                out = Json::Value(false);
                return Literal("false");
            case 'n':
                out = Json::Value();
                return Literal("null");
            default:
                return ParseNumber(out);
        }
    }

    bool ParseObject(Json::Value& out, int depth) {
        // Tested on entry, before going deeper, so the recursion cannot exceed kMaxDepth
        // containers.
        if (depth > kMaxDepth) {
            return false;
        }
        out = Json::Value(Json::objectValue);
        std::string key;
        return Sequence('}', [&] {
            // ParseString appends to its argument, so without this the second key of {"a":1,"b":2}
            // would be "ab".
            key.clear();
            if (p_ == end_ || *p_ != '"' || !ParseString(key) || !SkipSpace() || p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            // A repeated key keeps its last value.
            return SkipSpace() && ParseValue(out[key], depth);
        });
    }

    bool ParseArray(Json::Value& out, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        out = Json::Value(Json::arrayValue);
        // The new element is appended as null and then filled in place through the reference
        // append returns.
        return Sequence(']', [&] { return ParseValue(out.append(Json::Value()), depth); });
    }

    // A "\u" escape at p_, with the low half that follows a high surrogate.
    // A half without its partner becomes U+FFFD, so that a text cut inside
    // a character still arrives.
    bool ParseUnicodeEscape(std::string& out) {
        const long unit = EscapedUnit();
        if (unit < 0) {
            return false;
        }
        p_ += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = EscapedUnit();
            // EscapedUnit gives -1 when no escape follows, which fails this test as well.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                p_ += 6;
                AppendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                return true;
            }
            AppendUtf8(out, 0xFFFD);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, static_cast<char32_t>(unit));
        }
        return true;
    }

    // Bytes between the quotes are taken as they are, control characters
    // included, as jsoncpp's reader takes them. A byte that does not begin
    // well-formed UTF-8 becomes U+FFFD: jsoncpp's writer would otherwise
    // turn it into text that reads back as something else.
    bool ParseString(std::string& out) {
        ++p_;
        for (;;) {
            // run marks the start of bytes not yet copied; they are appended in one piece when a
            // bad byte, a quote, a backslash or the end of the text is reached.
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\') {
                if (static_cast<unsigned char>(*p_) < 0x80) {
                    ++p_;
                    continue;
                }
                const std::size_t length = Utf8MultiByteLength(reinterpret_cast<const unsigned char*>(p_),
                                                               static_cast<std::size_t>(end_ - p_));
                if (length == 0) {
                    out.append(run, static_cast<std::size_t>(p_ - run));
                    AppendUtf8(out, 0xFFFD);
                    // Steps over one byte only, so that reading resumes at the very next one. Two
                    // stray 0xFF bytes give two U+FFFD, and a good character after them is kept.
                    run = ++p_;
                    continue;
                }
                p_ += length;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) {
                return false;
            }
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            if (end_ - p_ < 2) {
                return false;
            }
            switch (p_[1]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    if (!ParseUnicodeEscape(out)) {
                        return false;
                    }
                    // ParseUnicodeEscape has already moved p_ past the escape, so the step of 2
                    // below must not follow.
                    continue;
                default:
                    return false;
            }
            p_ += 2;
        }
    }

    bool ParseNumber(Json::Value& out) {
        Cursor::Number number;
        if (!ReadNumber(number)) {
            return false;
        }
        if (number.whole) {
            // The digits are read without their sign. Whole numbers outside the 64-bit ranges,
            // such as -9223372036854775809, leave this block and are read as a real.
            std::uint64_t magnitude = 0;
            const auto [ptr, ec] = std::from_chars(number.digits, number.digitsEnd, magnitude);
            if (ec == std::errc() && ptr == number.digitsEnd) {
                constexpr std::uint64_t kLargestNegative = std::uint64_t{1} << 63;
                if (number.negative && magnitude <= kLargestNegative) {
                    // Unsigned negation wraps, so a magnitude of 2^63 yields the smallest Int64
                    // without signed overflow.
                    out = Json::Value(static_cast<Json::Int64>(0 - magnitude));
                    return true;
                }
                if (!number.negative) {
                    // The type stored changes above the int range: 2147483647 becomes a signed
                    // value, 2147483648 an unsigned one. jsoncpp's isInt64 accepts both, so
                    // JsonAsInt64 reads either.
                    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                        out = Json::Value(static_cast<Json::Int64>(magnitude));
                    } else {
                        out = Json::Value(static_cast<Json::UInt64>(magnitude));
                    }
                    return true;
                }
            }
            // Too large for an integer: read as a real, as jsoncpp does.
        }
        double value = 0;
        const auto [ptr, ec] = std::from_chars(number.start, p_, value);
        // Fails for a number no double can hold, such as 1e400, which refuses the whole document.
        if (ec != std::errc() || ptr != p_) {
            return false;
        }
        out = Json::Value(value);
        return true;
    }

};

}  // namespace

std::optional<Json::Value> JsonParse(std::string_view text) {
    try {
        Json::Value value;
        Parser parser(text.data(), text.data() + text.size());
        if (parser.ParseDocument(value)) {
            return value;
        }
    } catch (const std::exception&) {
        // Out of memory, or a text longer than jsoncpp can hold.
    }
    return std::nullopt;
}

// The type test comes first because jsoncpp does not allow find on values such as arrays or texts.
// The result points into object, so it is good only as long as that member exists.
const Json::Value* JsonFind(const Json::Value& object, std::string_view key) {
    if (!object.isObject()) {
        return nullptr;
    }
    return object.find(key.data(), key.data() + key.size());
}

// Does not convert: a number 5 gives the fallback, where jsoncpp's asString alone would give "5".
std::string JsonAsString(const Json::Value& value, const std::string& fallback) {
    return value.isString() ? value.asString() : fallback;
}

bool JsonAsBool(const Json::Value& value, bool fallback) { return value.isBool() ? value.asBool() : fallback; }

// jsoncpp's isInt goes by the value, not by how it was written: 3.0 gives 3, while 3.5 and
// 3000000000 give the fallback.
int JsonAsInt(const Json::Value& value, int fallback) { return value.isInt() ? value.asInt() : fallback; }

std::int64_t JsonAsInt64(const Json::Value& value, std::int64_t fallback) {
    return value.isInt64() ? value.asInt64() : fallback;
}

// A negative number gives the fallback instead of wrapping round.
std::uint64_t JsonAsUInt64(const Json::Value& value, std::uint64_t fallback) {
    return value.isUInt64() ? value.asUInt64() : fallback;
}

// Whole numbers count as doubles for jsoncpp, so 5 gives 5.0.
double JsonAsDouble(const Json::Value& value, double fallback) {
    return value.isDouble() ? value.asDouble() : fallback;
}

namespace {

// One null that lives as long as the program, so that Member can return a reference even when
// there is nothing to refer to.
const Json::Value& NullValue() {
    static const Json::Value null;
    return null;
}

// A missing member, a member that is null and an object that is none all look alike to the
// callers, which then use their fallback.
const Json::Value& Member(const Json::Value& object, std::string_view key) {
    const Json::Value* member = JsonFind(object, key);
    return member != nullptr ? *member : NullValue();
}

}  // namespace

std::string JsonGetString(const Json::Value& object, std::string_view key, const std::string& fallback) {
    return JsonAsString(Member(object, key), fallback);
}

bool JsonGetBool(const Json::Value& object, std::string_view key, bool fallback) {
    return JsonAsBool(Member(object, key), fallback);
}

int JsonGetInt(const Json::Value& object, std::string_view key, int fallback) {
    return JsonAsInt(Member(object, key), fallback);
}

std::int64_t JsonGetInt64(const Json::Value& object, std::string_view key, std::int64_t fallback) {
    return JsonAsInt64(Member(object, key), fallback);
}

std::uint64_t JsonGetUInt64(const Json::Value& object, std::string_view key, std::uint64_t fallback) {
    return JsonAsUInt64(Member(object, key), fallback);
}

double JsonGetDouble(const Json::Value& object, std::string_view key, double fallback) {
    return JsonAsDouble(Member(object, key), fallback);
}

// Tells an empty text from an absent one, which JsonGetString with a fallback of "" cannot.
std::optional<std::string> JsonFindString(const Json::Value& object, std::string_view key) {
    const Json::Value& member = Member(object, key);
    if (!member.isString()) {
        return std::nullopt;
    }
    return member.asString();
}

// Returns a reference, not a copy: into object when the member is an array, else to a shared empty
// array. Callers can loop over it without a check, but must not keep it beyond the life of object.
const Json::Value& JsonGetArray(const Json::Value& object, std::string_view key) {
    static const Json::Value empty(Json::arrayValue);
    const Json::Value& member = Member(object, key);
    return member.isArray() ? member : empty;
}

const Json::Value& JsonGetObject(const Json::Value& object, std::string_view key) {
    static const Json::Value empty(Json::objectValue);
    const Json::Value& member = Member(object, key);
    return member.isObject() ? member : empty;
}

// FastWriter ends its text with a line feed, so a written value is never empty and an empty result
// means that writing failed.
std::string JsonWriteCompact(const Json::Value& value) {
    try {
        Json::FastWriter writer;
        return writer.write(value);
    } catch (const std::exception&) {
        return {};
    }
}

std::string JsonWriteStyled(const Json::Value& value) {
    try {
        Json::StyledWriter writer;
        return writer.write(value);
    } catch (const std::exception&) {
        return {};
    }
}

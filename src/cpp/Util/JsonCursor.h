#pragma once
// The grammar of JSON text as JsonParse reads it, shared with the validating
// scans of Util/JsonScan.h so that the two never differ: white space and
// comments between the parts, literals, sequences of members or elements,
// and the digits of "\u" escapes.
#include <cstring>
#include <string_view>

#include "Util/StringUtils.h"

namespace json_text {

class Cursor {
protected:
    Cursor(const char* begin, const char* end) : p_(begin), end_(end) {}

    void SkipByteOrderMark() {
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") {
            p_ += 3;
        }
    }

    // Space, tabs, line ends, "//" comments to the line's end and "/* */"
    // comments; false for a comment that is not closed.
    bool SkipSpace() {
        while (p_ != end_) {
            const char c = *p_;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++p_;
            } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '/') {
                const void* lineEnd = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
                p_ = lineEnd == nullptr ? end_ : static_cast<const char*>(lineEnd);
            } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '*') {
                const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
                const std::size_t close = rest.find("*/");
                if (close == std::string_view::npos) {
                    return false;
                }
                p_ += 2 + close + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool Literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // The members of an object or the elements of an array, separated by
    // commas, up to close; element reads one.
    template <typename Element>
    bool Sequence(char close, Element&& element) {
        ++p_;
        if (!SkipSpace()) {
            return false;
        }
        if (p_ != end_ && *p_ == close) {
            ++p_;
            return true;
        }
        for (;;) {
            if (!element() || !SkipSpace() || p_ == end_) {
                return false;
            }
            if (*p_ == close) {
                ++p_;
                return true;
            }
            if (*p_ != ',') {
                return false;
            }
            ++p_;
            if (!SkipSpace()) {
                return false;
            }
        }
    }

    // The four hex digits of a "\u" escape at p_; -1 when they are not there.
    long EscapedUnit() const {
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') {
            return -1;
        }
        long unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = HexDigitValue(p_[i]);
            if (digit < 0) {
                return -1;
            }
            unit = unit * 16 + digit;
        }
        return unit;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // The parts of a number at p_, which moves past it: a sign, digits, a
    // fraction, an exponent of at least one digit. False when it is none.
    struct Number {
        const char* start = nullptr;  // the sign included
        bool negative = false;
        const char* digits = nullptr;
        const char* digitsEnd = nullptr;
        const char* fraction = nullptr;  // empty without a fraction
        const char* fractionEnd = nullptr;
        bool whole = true;           // neither fraction nor exponent
        long long exponent = 0;      // saturates far beyond a double's range
    };
    bool ReadNumber(Number& number) {
        number.start = p_;
        number.negative = *p_ == '-';
        if (number.negative) {
            ++p_;
        }
        number.digits = p_;
        while (p_ != end_ && IsDigit(*p_)) {
            ++p_;
        }
        if (p_ == number.digits) {
            return false;
        }
        number.digitsEnd = number.fraction = number.fractionEnd = p_;
        if (p_ != end_ && *p_ == '.') {
            number.whole = false;
            number.fraction = ++p_;
            while (p_ != end_ && IsDigit(*p_)) {
                ++p_;
            }
            number.fractionEnd = p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            number.whole = false;
            ++p_;
            bool negativeExponent = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                negativeExponent = *p_ == '-';
                ++p_;
            }
            const char* exponentDigits = p_;
            while (p_ != end_ && IsDigit(*p_)) {
                if (number.exponent < 100000000) {
                    number.exponent = number.exponent * 10 + (*p_ - '0');
                }
                ++p_;
            }
            if (p_ == exponentDigits) {
                return false;
            }
            number.exponent = negativeExponent ? -number.exponent : number.exponent;
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace json_text

#pragma once
// One member of a JSON text's top-level object, found by a single validating
// pass that builds no values: for texts of megabytes where only one number
// is wanted. It answers exactly what JsonParse followed by JsonFind would:
// the same texts are refused (malformed, too deeply nested, a number out of
// the range of a double), and a repeated key has its last value.
#include <cstdint>
#include <optional>
#include <string_view>

struct JsonMemberScan {
    // Integer: a whole number that fits 64 signed bits; Unsigned: a larger
    // one that fits 64 unsigned bits; Real: any other number. Other: a text,
    // an array or an object.
    enum class Kind { Missing, Null, Boolean, Integer, Unsigned, Real, Other };

    Kind kind = Kind::Missing;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
};

// nullopt when the text is no JSON; Missing when the top-level value is no
// object or has no such member. key must be ASCII.
std::optional<JsonMemberScan> JsonScanTopLevelMember(std::string_view text, std::string_view key);

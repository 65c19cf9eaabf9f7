#pragma once
// Reading parts of a JSON text of megabytes in one validating pass that
// builds values only for what is asked for. Each answers exactly what
// JsonParse, followed by looking up those parts, would: the same texts are
// refused (malformed, too deeply nested, a number out of the range of a
// double), and a repeated key has its last value.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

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

// What of a value to build: nothing, all of it, or (for an object or an
// array) only the members and elements picked in turn.
enum class JsonPick { Skip, Whole, Parts };

// The keys from the top down to a value; "[]" stands for an element of an
// array, whatever its index.
using JsonPath = std::vector<std::string>;

// The text as JsonParse reads it, with only what pick picks in it (the
// top-level value is picked with the empty path); nullopt when JsonParse
// would refuse the text.
std::optional<Json::Value> JsonParsePicked(std::string_view text, const std::function<JsonPick(const JsonPath&)>& pick);

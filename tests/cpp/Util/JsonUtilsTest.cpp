/*
 * Fixes which texts JsonParse accepts, which jsoncpp types the values get, and what the getters
 * and writers return. Accepted texts are checked by writing the value back in compact form, so
 * those cases depend on the writer too. The getters convert only where the value survives
 * unchanged and otherwise return the caller's fallback, so callers need no type checks of their
 * own. A final test pins the exact output of both writers.
 */
#include "Util/JsonUtils.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The compact form is stored without the line break that the writer adds at the end.
struct ParseCase {
    std::string text;
    std::optional<std::string> compact;  // nullopt: refused
};

TEST(JsonUtilsTest, ParsesWhatJsoncppReadsAndRefusesTheRest) {
    // Members come back sorted by key, so "b" before "a" in the input is written the other way
    // round. In the raw byte case, FF and the first C3 become one U+FFFD each, C3 A9 stays as
    // U+00E9, and ED A0 80, an encoded surrogate, becomes three. The four bytes after it are one
    // valid character, written as a surrogate pair.
    const std::vector<ParseCase> cases = {
        {R"({"b":[1,2,{"c":null}],"a":true})", R"({"a":true,"b":[1,2,{"c":null}]})"},
        {" \t\r\n[ ] ", "[]"},
        {"{}", "{}"},
        {"// leading comment\n{\"a\" /* inside */ : 1 // after\n}", R"({"a":1})"},
        {"\xEF\xBB\xBF[false]", "[false]"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {"\"text\"", "\"text\""},
        {"null", "null"},
        // Escapes; jsoncpp writes non-ASCII as \u escapes.
        {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        {R"("\u00e9\u20AC\ud83d\ude00")", R"("\u00e9\u20ac\ud83d\ude00")"},
        {R"("a\u0000b")", R"("a\u0000b")"},
        // A lone surrogate half becomes U+FFFD instead of losing the message.
        {R"("\ud83dx")", R"("\ufffdx")"},
        {R"("\ude00")", R"("\ufffd")"},
        // Raw bytes that are not UTF-8 become U+FFFD each; well-formed ones stay.
        {"\"a\xFF\xC3\xC3\xA9\xED\xA0\x80\xF0\x9F\x98\x80\"", R"("a\ufffd\ufffd\u00e9\ufffd\ufffd\ufffd\ud83d\ude00")"},
        {"{\"k\x8B\":1}", R"({"k\ufffd":1})"},
        // Numbers, read the same under any locale.
        {"[1.5,-0.25,1e3,2E-2,1.]", "[1.5,-0.25,1000.0,0.02,1.0]"},
        {"[0,-0,01,-7]", "[0,0,1,-7]"},
        {"[2147483648,9223372036854775808,18446744073709551615,-9223372036854775808]",
         "[2147483648,9223372036854775808,18446744073709551615,-9223372036854775808]"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        // Refused.
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"[1,]", std::nullopt},
        {R"({"a":1,})", std::nullopt},
        {"[1 2]", std::nullopt},
        {R"({"a" 1})", std::nullopt},
        {"{1:2}", std::nullopt},
        {"'a'", std::nullopt},
        {"[1] x", std::nullopt},
        {"1 /* open", std::nullopt},
        {"tru", std::nullopt},
        {"truex", std::nullopt},
        {"\"open", std::nullopt},
        {R"("\x")", std::nullopt},
        {R"("\u12")", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {".5", std::nullopt},
        {"1e", std::nullopt},
        {"1e400", std::nullopt},
        {"NaN", std::nullopt},
        {"[", std::nullopt},
        {R"({"a":)", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Json::Value> value = JsonParse(c.text);
        if (!c.compact) {
            EXPECT_FALSE(value.has_value()) << c.text;
            // A refused text has no value to write, so the checks below do not apply.
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(JsonWriteCompact(*value), *c.compact + "\n") << c.text;
    }
}

TEST(JsonUtilsTest, NumbersTakeJsoncppsTypes) {
    // Integers get the signed type up to 2147483647 and the unsigned one above; negative ones stay
    // signed down to the 64-bit limit, and the number one below that turns real. A point or an
    // exponent makes a number real even when it is whole, as with 1e2.
    const auto value = JsonParse("[2147483647,2147483648,-2147483649,-9223372036854775809,1.5,1e2]");
    ASSERT_TRUE(value);
    const std::vector<Json::ValueType> types = {Json::intValue, Json::uintValue, Json::intValue,
                                                Json::realValue, Json::realValue, Json::realValue};
    ASSERT_EQ(value->size(), types.size());
    for (Json::ArrayIndex i = 0; i < types.size(); ++i) {
        EXPECT_EQ((*value)[i].type(), types[i]) << i;
    }
    EXPECT_DOUBLE_EQ((*value)[4].asDouble(), 1.5);
    // White space in the text leaves no trace in the value.
    EXPECT_EQ(*JsonParse("[1, \"a\", {\"k\": [true]}]"), *JsonParse("[1,\"a\",{\"k\":[true]}]"));
}

TEST(JsonUtilsTest, NestingIsBounded) {
    // A depth of exactly 1000 is accepted and 1001 is refused.
    EXPECT_TRUE(JsonParse(std::string(1000, '[') + std::string(1000, ']')));
    EXPECT_FALSE(JsonParse(std::string(1001, '[') + std::string(1001, ']')));
    // Brackets left open would be refused anyway; the point here is that the parser returns at
    // this depth and does not run out of stack.
    EXPECT_FALSE(JsonParse(std::string(100000, '[')));
    std::string objects;
    for (int i = 0; i < 2000; ++i) {
        objects += "{\"a\":";
    }
    // Nested objects count towards the limit just as arrays do.
    EXPECT_FALSE(JsonParse(objects + "1" + std::string(2000, '}')));
}

TEST(JsonUtilsTest, MembersOfAnotherTypeGiveTheFallback) {
    const Json::Value object = *JsonParse(R"({
        "text": "t", "empty": "", "yes": true, "small": 7, "big": 5000000000, "negative": -3,
        "real": 2.5, "whole": 4.0, "list": [1, 2], "map": {"k": "v"}, "nothing": null })");

    EXPECT_EQ(JsonGetString(object, "text"), "t");
    // A number is not turned into text.
    EXPECT_EQ(JsonGetString(object, "small", "fb"), "fb");
    EXPECT_EQ(JsonGetString(object, "missing", "fb"), "fb");
    // The Find form tells an empty string from a missing one, which the Get form with its default
    // fallback does not.
    EXPECT_EQ(JsonFindString(object, "empty"), std::optional<std::string>(""));
    EXPECT_EQ(JsonFindString(object, "missing"), std::nullopt);
    EXPECT_EQ(JsonFindString(object, "nothing"), std::nullopt);

    EXPECT_TRUE(JsonGetBool(object, "yes"));
    EXPECT_TRUE(JsonGetBool(object, "small", true));  // 7 is no boolean
    EXPECT_FALSE(JsonGetBool(object, "text"));

    EXPECT_EQ(JsonGetInt(object, "small"), 7);
    // 5000000000 does not fit 32 bits, so the fallback comes back and not a truncated number.
    EXPECT_EQ(JsonGetInt(object, "big", -1), -1);
    // A real is accepted as an integer only when it has no fraction: 4.0 gives 4, while 2.5 is not
    // rounded.
    EXPECT_EQ(JsonGetInt(object, "whole"), 4);
    EXPECT_EQ(JsonGetInt(object, "real", -1), -1);
    EXPECT_EQ(JsonGetInt(object, "text", -1), -1);
    EXPECT_EQ(JsonGetInt64(object, "big"), 5000000000);
    EXPECT_EQ(JsonGetUInt64(object, "big"), 5000000000u);
    // A negative number gives the fallback; it does not wrap round to a huge unsigned one.
    EXPECT_EQ(JsonGetUInt64(object, "negative", 9), 9u);
    EXPECT_DOUBLE_EQ(JsonGetDouble(object, "real"), 2.5);
    EXPECT_DOUBLE_EQ(JsonGetDouble(object, "small"), 7.0);
    EXPECT_DOUBLE_EQ(JsonGetDouble(object, "yes", -1.0), -1.0);

    EXPECT_EQ(JsonGetArray(object, "list").size(), 2u);
    // A member of another type gives an empty array, not null, so the result can be looped over
    // without a check.
    EXPECT_TRUE(JsonGetArray(object, "map").isArray());
    EXPECT_TRUE(JsonGetArray(object, "map").empty());
    EXPECT_EQ(JsonGetString(JsonGetObject(object, "map"), "k"), "v");
    EXPECT_TRUE(JsonGetObject(object, "list").isObject());
    EXPECT_EQ(JsonGetObject(object, "list").getMemberNames().size(), 0u);

    // Asking a value that is no object never throws.
    for (const Json::Value& notObject : {Json::Value(), Json::Value(3), Json::Value("s"), object["list"]}) {
        EXPECT_EQ(JsonFind(notObject, "k"), nullptr);
        EXPECT_EQ(JsonGetString(notObject, "k", "fb"), "fb");
        EXPECT_TRUE(JsonGetArray(notObject, "k").empty());
    }
    // A member whose value is null still exists, so the pointer is set; only a missing member
    // gives nullptr.
    EXPECT_NE(JsonFind(object, "nothing"), nullptr);
    // The explicit length keeps the zero byte inside the key. Compared only up to that byte, the
    // key would wrongly match "text".
    EXPECT_EQ(JsonFind(object, std::string("text\0x", 6)), nullptr);
}

TEST(JsonUtilsTest, WritersAreThoseOfJsoncpp) {
    Json::Value value(Json::objectValue);
    // Set before "a" on purpose of order: both writers put "a" first.
    value["b"] = 1.5;
    value["a"] = Json::Value(Json::arrayValue);
    value["a"].append("x");
    EXPECT_EQ(JsonWriteCompact(value), "{\"a\":[\"x\"],\"b\":1.5}\n");
    // The styled form indents by three spaces, keeps a short array on one line and, like the
    // compact form, ends in a line break.
    EXPECT_EQ(JsonWriteStyled(value), "{\n   \"a\" : [ \"x\" ],\n   \"b\" : 1.5\n}\n");
    EXPECT_EQ(JsonWriteCompact(Json::Value(Json::arrayValue)), "[]\n");
}

}  // namespace

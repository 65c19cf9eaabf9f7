// Typed values, their text forms and the attribute writer.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Util/Guid.h"
#include "Xml/TWXmlAttribute.h"
#include "Xml/TWXmlElement.h"

using TWLibrary::TWXmlAttribute;
using TWLibrary::TWXmlElement;

namespace {

// The whole suite also runs under a comma-decimal C locale, where the
// standard library's own conversions would write and read "1,500000".
TEST(TWXmlNode, TypedValuesHaveFixedTextForms) {
    // Given in lower case on purpose: the text form expected below is upper case.
    const Guid guid(std::string("01234567-89ab-cdef-0123-456789abcdef"));
    struct Case {
        std::unique_ptr<TWXmlElement> element;
        std::string text;
    };
    // Filled by push_back because a braced list would have to copy its entries, and a unique_ptr
    // cannot be copied.
    std::vector<Case> cases;
    cases.push_back({TWXmlElement::Create("n", 3.5), "3.500000"});
    cases.push_back({TWXmlElement::Create("n", 0.1), "0.100000"});
    cases.push_back({TWXmlElement::Create("n", -2.0), "-2.000000"});
    cases.push_back({TWXmlElement::Create("n", 1.5f), "1.500000"});
    // Floating values are written in plain notation with six decimals, so a large number is
    // spelled out in full and gets no exponent.
    cases.push_back({TWXmlElement::Create("n", 1e20), "100000000000000000000.000000"});
    cases.push_back({TWXmlElement::Create("n", true), "1"});
    cases.push_back({TWXmlElement::Create("n", false), "0"});
    cases.push_back({TWXmlElement::Create("n", -7LL), "-7"});
    cases.push_back({TWXmlElement::Create("n", -42), "-42"});
    cases.push_back({TWXmlElement::Create("n", std::numeric_limits<int>::min()), "-2147483648"});
    cases.push_back({TWXmlElement::Create("n", 42u), "42"});
    cases.push_back({TWXmlElement::Create("n", 18446744073709551615ULL), "18446744073709551615"});
    cases.push_back({TWXmlElement::Create("n", guid), "01234567-89AB-CDEF-0123-456789ABCDEF"});
    // A literal is text, not a bool.
    cases.push_back({TWXmlElement::Create("n", "x"), "x"});
    for (const auto& c : cases) {
        EXPECT_EQ(c.element->GetValue(), c.text);
    }

    TWXmlElement element("n");
    // Each entry picks a SetValue overload through the type of its argument. They run in order on
    // one element, so each must replace the whole text the one before left. The lambdas hold
    // references, so element and guid have to outlive the list.
    const std::vector<std::pair<std::function<void()>, std::string>> setters = {
        {[&] { element.SetValue(2.25); }, "2.250000"},
        {[&] { element.SetValue(0.5f); }, "0.500000"},
        {[&] { element.SetValue(true); }, "1"},
        {[&] { element.SetValue(-3); }, "-3"},
        {[&] { element.SetValue(7ULL); }, "7"},
        {[&] { element.SetValue(guid); }, "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {[&] { element.SetValue("text"); }, "text"},
    };
    for (const auto& [set, text] : setters) {
        set();
        EXPECT_EQ(element.GetValue(), text);
    }
}

TEST(TWXmlNode, IntegerGettersReadLikeTheStandardConversions) {
    struct Case {
        const char* text;
        int asInt;
        long long asInt64;
        unsigned long asUnsigned;
        unsigned long long asUInt64;
    };
    const unsigned long long all = std::numeric_limits<unsigned long long>::max();
    // Reading skips leading white space, takes one sign and decimal digits, and stops at the first
    // other character, so "0x10" gives 0. A number outside the type gives 0, not the nearest
    // limit: 2147483648 is one too many for int but fits the rest. Negative text wraps in the
    // unsigned columns, so -2147483648 becomes 2^64 - 2147483648, which is all - 2147483647. The
    // unsigned long column expects a 64-bit type.
    const Case cases[] = {
        {" 42abc", 42, 42, 42, 42},
        {"\t\n+7", 7, 7, 7, 7},
        {"abc", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"+-7", 0, 0, 0, 0},
        {"0x10", 0, 0, 0, 0},
        {"99999999999", 0, 99999999999LL, 99999999999UL, 99999999999ULL},
        {"-2147483648", std::numeric_limits<int>::min(), -2147483648LL, all - 2147483647ULL, all - 2147483647ULL},
        {"2147483648", 0, 2147483648LL, 2147483648UL, 2147483648ULL},
        {"-1", -1, -1, all, all},
        {"18446744073709551615", 0, 0, all, all},
        {"18446744073709551616", 0, 0, 0, 0},
        {"-9223372036854775808", 0, std::numeric_limits<long long>::min(), 9223372036854775808UL,
         9223372036854775808ULL},
    };
    for (const auto& c : cases) {
        TWXmlAttribute node("n", c.text);
        EXPECT_EQ(node.GetValueAsInt(), c.asInt) << c.text;
        EXPECT_EQ(node.GetValueAsInt64(), c.asInt64) << c.text;
        EXPECT_EQ(node.GetValueAsUnsigned(), c.asUnsigned) << c.text;
        EXPECT_EQ(node.GetValueAsUInt64(), c.asUInt64) << c.text;
    }

    // True means that the text reads as a nonzero int, so the words "true" and "yes" below are
    // false. So is 99999999999, which is out of range for int and reads as 0.
    for (const char* text : {"1", "2", "-1", " 3x"}) {
        EXPECT_TRUE(TWXmlAttribute("b", text).GetValueAsBool()) << text;
    }
    for (const char* text : {"0", "", "true", "yes", "99999999999"}) {
        EXPECT_FALSE(TWXmlAttribute("b", text).GetValueAsBool()) << text;
    }
}

TEST(TWXmlNode, FloatingGettersIgnoreTheLocale) {
    struct Case {
        const char* text;
        double asDouble;
        float asFloat;
    };
    // A comma ends the number, so "1,5" is 1 even where the locale uses it as the decimal sign.
    // Hexadecimal is read here, unlike in the integer getters: 0x1p3 is 1 times 2^3. Overflow
    // gives 0 for each type on its own, so 1e39 is kept as a double but is 0 as a float.
    const Case cases[] = {
        {"0.1", 0.1, 0.1f},
        {" -2.5e1x", -25.0, -25.0f},
        {"1,5", 1.0, 1.0f},
        {".5", 0.5, 0.5f},
        {"+1.5", 1.5, 1.5f},
        {"0x1p3", 8.0, 8.0f},
        {"1e39", 1e39, 0.0f},
        {"1e999", 0.0, 0.0f},
        {"abc", 0.0, 0.0f},
        {"-", 0.0, 0.0f},
        {"+-1", 0.0, 0.0f},
    };
    for (const auto& c : cases) {
        TWXmlAttribute node("n", c.text);
        EXPECT_EQ(node.GetValueAsDouble(), c.asDouble) << c.text;
        EXPECT_EQ(node.GetValueAsFloat(), c.asFloat) << c.text;
    }
    // Infinity spelled out is accepted, while a number too large for the type gives 0.
    EXPECT_TRUE(std::isinf(TWXmlAttribute("n", "inf").GetValueAsDouble()));
    // What the writer wrote reads back under any locale.
    EXPECT_EQ(TWXmlElement("n", 1.5).GetValueAsDouble(), 1.5);
}

TEST(TWXmlNode, GuidGetterUsesTheTolerantTextForm) {
    // Hyphens may be missing and the case may be mixed; the text written back has one fixed form.
    EXPECT_EQ(TWXmlAttribute("u", "0123456789abcdef0123456789ABCDEF").GetValueAsGuid().ToString(),
              "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_TRUE(TWXmlAttribute("u", "").GetValueAsGuid().IsNull());
}

TEST(TWXmlAttribute, WritesNameEqualsQuotedValue) {
    TWXmlAttribute attribute("a", "x<y & \"z\" 'q'");
    // The depth argument has no effect on an attribute, which is written without indent. The value
    // stands in double quotes, so those are escaped and apostrophes can stay.
    EXPECT_EQ(attribute.ToString(3), "a=\"x&lt;y &amp; &quot;z&quot; 'q'\"");
    attribute.SetValueType(1);
    EXPECT_EQ(attribute.ToString(0), "a=\"x<y & \"z\" 'q'\"");
    // 257 is 0x101, and its low byte is 1, the verbatim type.
    attribute.SetValueType(257);  // only the low byte is kept
    EXPECT_EQ(attribute.GetValueType(), 1);

    EXPECT_EQ(TWXmlAttribute::Create("a")->ToString(0), "a=\"\"");
}

TEST(TWXmlNode, FreshNodesAreFreeAndEscaped) {
    auto attribute = TWXmlAttribute::Create("a", "v");
    auto element = TWXmlElement::Create("e");
    // Type 0 is the escaping form, so a new node is escaped unless a caller asks for type 1.
    EXPECT_EQ(attribute->GetValueType(), 0);
    EXPECT_EQ(attribute->GetParent(), nullptr);
    EXPECT_EQ(element->GetValueType(), 0);
    EXPECT_EQ(element->GetParent(), nullptr);
}

// Characters that XML 1.0 does not allow never reach the written text, in
// escaped and in verbatim values alike.
TEST(TWXmlNode, WrittenValueHoldsOnlyXmlCharacters) {
    struct Case {
        std::string value;
        std::string written;
    };
    // Controls vanish, but DEL and bytes that are not UTF-8 turn into U+FFFD. A sequence cut short
    // gets one for each byte, so E2 82 gives two. A U+FFFD already in the value passes through,
    // while U+FFFE and U+FFFF are dropped. Lengths are given where a literal holds a NUL or is
    // split to end a hex escape.
    const Case cases[] = {
        {std::string("a\x01" "b\x1F" "c\x0B" "d\x0C" "e", 9), "abcde"},
        {std::string("x\0y", 3), "xy"},
        {"keep\ttab\nlf\rcr", "keep\ttab\nlf\rcr"},
        {"\xEF\xBF\xBE" "a\xEF\xBF\xBF", "a"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"del\x7F", "del\xEF\xBF\xBD"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82\xAC & \x01", "\xE2\x82\xAC &amp; "},
    };
    for (const auto& c : cases) {
        TWXmlAttribute attribute("a", c.value);
        EXPECT_EQ(attribute.GetXmlValue(), c.written);
    }
    // Type 1 skips the escaping but not the character filter. The filter works on the way out, so
    // GetValue still returns the control byte.
    TWXmlAttribute verbatim("a", "<b>\x02</b>");
    verbatim.SetValueType(1);
    EXPECT_EQ(verbatim.GetXmlValue(), "<b></b>");
    EXPECT_EQ(verbatim.GetValue(), "<b>\x02</b>");  // the held value is untouched
}

}  // namespace

/*
 * Tests Guid as a byte sequence that is usually, but not necessarily, 16 bytes long, and
 * GuidFactory as the source of random ones. Reading text never rejects anything: digits are paired
 * into bytes, and odd input merely gives other bytes or another length. Equality, ordering and the
 * text form all work on the bytes that result.
 */
#include "Util/Guid.h"
#include "Util/GuidFactory.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

const char kNull[] = "00000000-0000-0000-0000-000000000000";

TEST(Guid, NullForms) {
    // No input and empty text both give 16 zero bytes, not an empty sequence.
    EXPECT_EQ(Guid().Bytes().size(), 16u);
    EXPECT_EQ(Guid(std::string()).Bytes().size(), 16u);
    EXPECT_TRUE(Guid().IsNull());
    EXPECT_TRUE(Guid(std::string()).IsNull());
    EXPECT_TRUE(Guid(std::vector<uint8_t>{}).IsNull());
    EXPECT_EQ(Guid().ToString(), kNull);
    EXPECT_EQ(Guid(std::string()), Guid());
}

TEST(Guid, TolerantTextReading) {
    const Guid dashed(std::string("01234567-89ab-CDEF-0123-456789abcdef"));
    const Guid plain(std::string("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(dashed, plain);
    EXPECT_EQ(dashed.ToString(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(Guid(dashed.ToString()), dashed);
    // "-" is skipped even between the two digits of a byte.
    EXPECT_EQ(Guid(std::string("A-B")).Bytes(), std::vector<uint8_t>{0xAB});
    // A last unpaired digit is dropped; a non-hex character counts as 0.
    EXPECT_EQ(Guid(std::string("ABC")).Bytes(), std::vector<uint8_t>{0xAB});
    EXPECT_EQ(Guid(std::string("zz1g")).Bytes(), (std::vector<uint8_t>{0x00, 0x10}));
    // Braces shift every pair by one character.
    const Guid braced(std::string("{01234567-89ab-cdef-0123-456789abcdef}"));
    // The 32 digits and two braces make 34 characters and so 17 bytes. The first pair is "{0",
    // which reads as 0x00, and the next is "12".
    EXPECT_EQ(braced.Bytes().size(), 17u);
    EXPECT_EQ(braced.Bytes()[0], 0x00);
    EXPECT_EQ(braced.Bytes()[1], 0x12);
}

TEST(Guid, TextFormOfOtherLengths) {
    std::vector<uint8_t> long20(20, 0xEE);
    // The text form stops after 16 bytes, so the last four do not show.
    EXPECT_EQ(Guid(long20).ToString(), "EEEEEEEE-EEEE-EEEE-EEEE-EEEEEEEEEEEE");
    EXPECT_EQ(Guid(std::vector<uint8_t>{0x0A}).ToString(), "0A");
    const Guid five(std::vector<uint8_t>{1, 2, 3, 4, 5});
    // A dash is written only when another byte follows its place.
    EXPECT_EQ(five.ToString(), "01020304-05");
    EXPECT_EQ(Guid(five.ToString()), five);
}

TEST(Guid, EqualityAndOrdering) {
    const Guid a(std::vector<uint8_t>{0x01, 0x02});
    const Guid b(std::vector<uint8_t>{0x01, 0x02, 0x00});
    const Guid c(std::vector<uint8_t>{0x01, 0xFF});
    EXPECT_NE(a, b);  // different lengths are never equal
    EXPECT_LT(a, b);  // a proper prefix is smaller
    // As signed values 0xFF would be -1 and sort before 0x02.
    EXPECT_LT(b, c);  // bytes compare as unsigned
    EXPECT_GT(c, a);
    EXPECT_LE(a, a);
    EXPECT_GE(c, b);
    const uint8_t raw[16] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(Guid(raw).ToString(), "FF000000-0000-0000-0000-000000000001");
    EXPECT_FALSE(Guid(raw).IsNull());
}

TEST(Guid, StreamInserterLeavesTheStreamAsItWas) {
    std::ostringstream out;
    out << Guid(std::string("00ab")) << ' ' << 255 << ' ' << 7;
    // Had the inserter left the stream in hexadecimal, 255 would come out as FF.
    EXPECT_EQ(out.str(), "00AB 255 7");
}

TEST(GuidFactory, NewGuidsAreRandomVersionFour) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = GuidFactory::NewGuidString();
        ASSERT_EQ(text.size(), 36u);
        for (size_t p = 0; p < text.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ(text[p], '-') << text;
            } else {
                ASSERT_TRUE((text[p] >= '0' && text[p] <= '9') || (text[p] >= 'A' && text[p] <= 'F')) << text;
            }
        }
        // Position 14 opens the third group and holds the version digit.
        EXPECT_EQ(text[14], '4') << text;
        // Position 19 opens the fourth group. Its two top bits are 10 in binary, which leaves the
        // digits 8, 9, A and B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << "repeated " << text;
    }
    const Guid guid = GuidFactory::NewGuid();
    EXPECT_EQ(guid.Bytes().size(), 16u);
    EXPECT_FALSE(guid.IsNull());
}

}  // namespace

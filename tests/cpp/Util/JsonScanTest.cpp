/*
 * Holds JsonScanTopLevelMember to the result of the full parser, for one key and many texts.
 * ByFullParse parses the text, looks the key up and translates the value into a JsonMemberScan;
 * Describe turns both results into strings that are then compared. No expected values are written
 * down, so a change to JsonParse changes what the scan must return. The first test uses chosen
 * texts and the second uses randomly edited documents.
 */
#include "Util/JsonScan.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Util/JsonUtils.h"

namespace {

// What the full parse finds, in the scan's terms.
std::optional<JsonMemberScan> ByFullParse(std::string_view text, std::string_view key) {
    const std::optional<Json::Value> root = JsonParse(text);
    // Invalid text gives nullopt, which differs from the default scan returned below when the text
    // is valid but has no such member.
    if (!root) return std::nullopt;
    JsonMemberScan found;
    const Json::Value* value = JsonFind(*root, key);
    if (value == nullptr) return found;
    using Kind = JsonMemberScan::Kind;
    switch (value->type()) {
        case Json::nullValue: found.kind = Kind::Null; break;
        case Json::booleanValue:
            found.kind = Kind::Boolean;
            found.boolean = value->asBool();
            break;
        case Json::intValue:
            found.kind = Kind::Integer;
            found.integer = value->asInt64();
            break;
        case Json::uintValue:
            // jsoncpp gives 2147483648 an unsigned type although it fits a signed 64-bit integer.
            // The scan calls that Integer and keeps Unsigned for values from 9223372036854775808
            // on.
            if (value->isInt64()) {
                found.kind = Kind::Integer;
                found.integer = value->asInt64();
            } else {
                found.kind = Kind::Unsigned;
                found.unsignedInteger = value->asUInt64();
            }
            break;
        case Json::realValue:
            found.kind = Kind::Real;
            found.real = value->asDouble();
            break;
        // Strings, arrays and objects are told apart from the other kinds only; their content is
        // not carried over.
        default: found.kind = Kind::Other; break;
    }
    return found;
}

// Writes out every field and not just the one that the kind selects, so the scan must leave the
// unused ones at their defaults to match. As text, a mismatch is also readable in the failure
// message.
std::string Describe(const std::optional<JsonMemberScan>& scan) {
    if (!scan) return "no JSON";
    return "kind " + std::to_string(static_cast<int>(scan->kind)) + " bool " + std::to_string(scan->boolean) + " int " +
           std::to_string(scan->integer) + " uint " + std::to_string(scan->unsignedInteger) + " real " +
           std::to_string(scan->real);
}

void ExpectSameAsFullParse(const std::string& text) {
    // The message shows at most 200 characters, since some of the texts are about two thousand
    // long.
    EXPECT_EQ(Describe(JsonScanTopLevelMember(text, "fileVersion")), Describe(ByFullParse(text, "fileVersion")))
        << text.substr(0, 200);
}

TEST(JsonScan, FindsWhatTheFullParseFinds) {
    // Despite the name this is 999 levels; the object around it in the list below makes the
    // thousandth, which the parser still accepts. The variant with one more bracket has 1001 and
    // is refused.
    const std::string deep1000 = std::string(999, '[') + std::string(999, ']');
    const std::vector<std::string> texts = {
        R"({"fileVersion": 12})", R"({"fileVersion": -12})", R"({"fileVersion": 12.9})", R"({"fileVersion": -0.5})",
        R"({"fileVersion": 1e300})", R"({"fileVersion": 1e-310})", R"({"fileVersion": 2147483648})",
        R"({"fileVersion": 9223372036854775807})", R"({"fileVersion": 9223372036854775808})",
        R"({"fileVersion": -9223372036854775808})", R"({"fileVersion": -9223372036854775809})",
        R"({"fileVersion": 18446744073709551616})", R"({"fileVersion": 007})", R"({"fileVersion": 1.})",
        R"({"fileVersion": 1.e5})", R"({"fileVersion": true})", R"({"fileVersion": false})", R"({"fileVersion": null})",
        R"({"fileVersion": "12"})", R"({"fileVersion": [12]})", R"({"fileVersion": {"v": 12}})", R"({"other": 12})",
        R"({})", R"([{"fileVersion": 12}])", R"(12)", R"("text")",
        // A repeated key keeps its last value; nested members do not count.
        R"({"fileVersion": 1, "fileVersion": 2})", R"({"data": {"fileVersion": 3}, "x": 1})",
        // Keys compare after their escapes; a near key is another key.
        R"({"file\u0056ersion": 4})", R"({"fileVersio\u006E": 5, "fileVersion ": 6})", R"({"fileVersion\u0000": 7})",
        R"({"fileVersionX": 8})", R"({"fileVers": 9})", "{\"fileVersion\xC3\xA9\": 10}",
        // Space, comments and a byte-order mark around and between the parts.
        "\xEF\xBB\xBF { /* c */ \"fileVersion\" // line\n : 11 } // end", "{\"fileVersion\": 11} /* open",
        // Invalid anywhere: the whole text is no JSON.
        R"({"fileVersion": 12, "x": 1e400})", R"({"fileVersion": 12, "x": -1e-400})", R"({"fileVersion": 12,})",
        R"({"fileVersion": 12} x)", R"({"fileVersion": 12, "x": "\q"})", R"({"fileVersion": 12, "x": "\u12G4"})",
        R"({"fileVersion": 12, "x": "\uD83D\uDE00 \uD83D"})", R"({"fileVersion": 12, "x": [1, 2)", R"({"fileVersion": -})",
        R"({"fileVersion": 1e})", R"({"fileVersion": .5})", R"({"fileVersion": tru})", "{\"fileVersion\": 1, \"x\": \"\x01\t\xFF\"}",
        "{\"fileVersion\": 12, \"x\": " + deep1000 + "}", "{\"fileVersion\": 12, \"x\": [" + deep1000 + "]}",
        R"({"fileVersion": 12, "x": )" + std::string(400, '9') + "}", R"({"fileVersion": 0.)" + std::string(400, '0') + "1e300}",
        "", "   ", "{", "}",
    };
    for (const std::string& text : texts) {
        ExpectSameAsFullParse(text);
    }
}

// Texts made by editing a document at random, byte by byte, mostly with the
// characters that JSON gives a meaning.
TEST(JsonScan, AgreesWithTheFullParseOnEditedDocuments) {
    // The second seed has the key nested with 3 and at the top with 9.75, so a scan that loses
    // track of depth after an edit returns the wrong one.
    const std::vector<std::string> seeds = {
        R"({"fileVersion": 12, "data": {"events": [{"id": "E1", "start": 1700.5, "tags": ["a\"b", null, true]}]}})",
        R"({"a": [1, -2.5e3, {"fileVersion": 3}], "fileVersion": 9.75, "s": "\u00e9\n"} // c)",
    };
    const std::string alphabet = "{}[]:,\"\\/*ntrfeulsaE+-.0123456789 \n\xEF\xBB";
    // The fixed seed gives the same sequence in each run, so a failing text can be produced again.
    std::mt19937 random(20240305);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[round % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        // An erase can empty the text, and the remainder by its size below would then divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: text[at] = c; break;
                // Inserts before the chosen position, so this edit never adds at the very end.
                case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
                default: text.erase(at, 1); break;
            }
        }
        ExpectSameAsFullParse(text);
        // Ends at the first disagreement, so that one text is reported and not thousands.
        if (HasFailure()) break;
    }
}

}  // namespace

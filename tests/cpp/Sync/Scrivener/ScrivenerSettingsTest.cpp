// Labels, statuses and custom fields read into the field table, the option
// map and its inversion.
#include "Sync/Scrivener/ScrivenerSettings.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ScrivenerTestProjects.h"
#include "Xml/TWXmlDocument.h"

namespace {

using namespace scrivener;
using ostrel::test::JsonWrite;

// Adds the declaration and a root element, so a test can give just its settings sections, or none
// at all. The caller owns the document.
std::unique_ptr<TWLibrary::TWXmlDocument> Parse(const std::string& xml) {
    ResultInfo result;
    auto document = TWLibrary::TWXmlDocument::LoadFromString("<?xml version=\"1.0\"?><Root>" + xml + "</Root>", result);
    EXPECT_NE(document, nullptr) << result.message;
    return document;
}

// Keeps the parsed document alive beside the calls that use it, since Find returns pointers into
// its tree. The three builders get the same three sections, so one fragment can be checked as a
// field table, an option map and an inverse map.
struct Settings {
    explicit Settings(const std::string& xml) : document(Parse(xml)) {}
    const TWXmlElement* Find(const char* name) const { return document->GetRoot()->FindChild(name); }
    // The table goes by field ID and so loses the order of the fields; that comes back separately
    // through order, which the caller passes in as an empty array.
    Json::Value Fields(Json::Value& order) const {
        return buildCustomFields(Find("LabelSettings"), Find("StatusSettings"), Find("CustomMetaDataSettings"), order);
    }
    Json::Value Options() const {
        return buildFieldOptionMap(Find("LabelSettings"), Find("StatusSettings"), Find("CustomMetaDataSettings"));
    }
    Json::Value Inverse() const {
        return buildInverseFieldOptionMap(Find("LabelSettings"), Find("StatusSettings"),
                                          Find("CustomMetaDataSettings"));
    }
    std::unique_ptr<TWLibrary::TWXmlDocument> document;
};

TEST(ScrivenerSettingsTest, FieldTypesFromTypeWrapsAndAbsolute) {
    // A missing Type counts as Text, which becomes multi-line only for Wraps="Yes" in exactly that
    // case. A date is a local one unless Absolute is "Yes". Types are matched by case as well, so
    // "list" is as unknown as "Rating" and gets no type member.
    const struct {
        std::string attributes;
        std::string type;  // "" for no type member
    } cases[] = {
        {"Type=\"Text\" Wraps=\"Yes\"", "syncFieldType_MULTITEXT"},
        {"Type=\"Text\" Wraps=\"yes\"", "syncFieldType_TEXT"},
        {"Type=\"Text\"", "syncFieldType_TEXT"},
        {"", "syncFieldType_TEXT"},
        {"Wraps=\"Yes\"", "syncFieldType_MULTITEXT"},
        {"Type=\"Date\" Absolute=\"Yes\"", "syncFieldType_DATE"},
        {"Type=\"Date\"", "syncFieldType_LOCALDATE"},
        {"Type=\"Checkbox\"", "syncFieldType_CHECKBOX"},
        {"Type=\"List\"", "syncFieldType_LIST"},
        {"Type=\"Rating\"", ""},
        {"Type=\"list\"", ""},
    };
    for (const auto& c : cases) {
        Settings settings("<CustomMetaDataSettings><MetaDataField ID=\"f\" " + c.attributes +
                          "><Title>F</Title></MetaDataField></CustomMetaDataSettings>");
        Json::Value order(Json::arrayValue);
        const Json::Value fields = settings.Fields(order);
        // Checked apart from the text below, because asString also gives an empty string for a
        // member that is absent.
        EXPECT_EQ(fields["f"].isMember("type"), !c.type.empty()) << c.attributes;
        EXPECT_EQ(fields["f"]["type"].asString(), c.type) << c.attributes;
        EXPECT_EQ(fields["f"]["label"].asString(), "F");
        EXPECT_FALSE(fields["f"].isMember("options")) << c.attributes;  // no ListOptions
    }
}

TEST(ScrivenerSettingsTest, ListsOrderNamesAndTheNoneOption) {
    // Field a has its name as plain text with no Title element, and option 10 of field b stands
    // before option 9. One option has no ID at all, and both fixed lists have an entry with the ID
    // -1.
    Settings settings(
        "<LabelSettings><Title>Label</Title><Labels><Label ID=\"-1\">No Label</Label>"
        "<Label ID=\"0\" Color=\"1 0 0\">Red</Label><Label ID=\"1\">Blue</Label></Labels></LabelSettings>"
        "<StatusSettings><Title>Status</Title><StatusItems><Status ID=\"-1\">None</Status>"
        "<Status ID=\"4\">Done</Status></StatusItems></StatusSettings>"
        "<CustomMetaDataSettings><MetaDataField ID=\"b\" Type=\"List\"><Title>B</Title><ListOptions>"
        "<Option ID=\"10\">Same</Option><Option ID=\"9\">Same</Option><Option>Nameless</Option></ListOptions>"
        "</MetaDataField><MetaDataField ID=\"a\">Version two title</MetaDataField>"
        "<MetaDataField ID=\"c\" Type=\"Date\"><Title>C</Title></MetaDataField></CustomMetaDataSettings>");
    Json::Value order(Json::arrayValue);
    const Json::Value fields = settings.Fields(order);
    // The fixed fields lead, and the custom ones follow in document order: b, a, c and not sorted.
    EXPECT_EQ(JsonWrite(order), "[\"label\",\"status\",\"b\",\"a\",\"c\"]");
    // The label field's title gets " (Color)" added to it, while the status title below is used as
    // it is.
    EXPECT_EQ(fields["label"]["label"].asString(), "Label (Color)");
    EXPECT_EQ(fields["status"]["label"].asString(), "Status");
    EXPECT_EQ(fields["a"]["label"].asString(), "Version two title");
    // The entry with the ID -1 stands for no choice and is left out. Label options carry a color,
    // empty when the attribute is missing; status options have no such member.
    EXPECT_EQ(JsonWrite(fields["label"]["options"]),
              "[{\"color\":\"1 0 0\",\"id\":\"0\",\"label\":\"Red\"},{\"color\":\"\",\"id\":\"1\",\"label\":\"Blue\"}]");
    EXPECT_EQ(JsonWrite(fields["status"]["options"]), "[{\"id\":\"4\",\"label\":\"Done\"}]");

    const Json::Value options = settings.Options();
    EXPECT_EQ(JsonWrite(options["label"]),
              "{\"id\":\"label\",\"options\":{\"0\":\"Red\",\"1\":\"Blue\"},\"type\":\"syncFieldType_LIST\"}");
    // Without a Type attribute or a list there is nothing to record but the ID, although the field
    // table treats the same field as text.
    EXPECT_EQ(JsonWrite(options["a"]), "{\"id\":\"a\"}");
    // An option without an ID is kept under the empty key.
    EXPECT_EQ(options["b"]["options"][""].asString(), "Nameless");

    // Of two options with one text the ID later in byte order wins.
    const Json::Value inverse = settings.Inverse();
    // IDs are compared as text, so "10" comes before "9" and is overwritten by it, although 9 is
    // the smaller number and stands later in the document.
    EXPECT_EQ(inverse["b"]["options"]["Same"].asString(), "9");
    EXPECT_EQ(inverse["label"]["options"]["Blue"].asString(), "1");
    EXPECT_FALSE(inverse["a"].isMember("options"));
}

TEST(ScrivenerSettingsTest, MissingSettingsAndFieldsNamedLikeTheFixedOnes) {
    // The root has no sections, so the builders must cope with each of the three being absent.
    // Both fixed fields are still made, with a default title for the label and no options.
    Settings empty("");
    Json::Value order(Json::arrayValue);
    const Json::Value fields = empty.Fields(order);
    EXPECT_EQ(JsonWrite(order), "[\"label\",\"status\"]");
    EXPECT_EQ(fields["label"]["label"].asString(), "Label (Color)");
    EXPECT_EQ(fields["status"]["type"].asString(), "syncFieldType_LIST");
    EXPECT_FALSE(fields["status"].isMember("options"));

    // A custom field with the ID "status" replaces the status entry and is a list whatever its Type.
    Settings replaced("<StatusSettings><StatusItems><Status ID=\"1\">Old</Status></StatusItems></StatusSettings>"
                      "<CustomMetaDataSettings><MetaDataField ID=\"status\" Type=\"Text\"><Title>Mine</Title>"
                      "<ListOptions><Option ID=\"5\">Five</Option></ListOptions></MetaDataField>"
                      "<LabelSettings/></CustomMetaDataSettings>");
    Json::Value order2(Json::arrayValue);
    const Json::Value fields2 = replaced.Fields(order2);
    // The custom field is appended without a look for duplicates, so status is listed twice while
    // the table holds one entry for it.
    EXPECT_EQ(JsonWrite(order2), "[\"label\",\"status\",\"status\"]");
    EXPECT_EQ(fields2["status"]["label"].asString(), "Mine");
    // The entry is replaced and not merged: option 5 is there and the former option 1 is gone.
    EXPECT_EQ(JsonWrite(replaced.Options()["status"]["options"]), "{\"5\":\"Five\"}");
}

}  // namespace

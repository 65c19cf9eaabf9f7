/*
 * Builds one sample Scrivener project on disk and supplies fixed UUIDs by which tests find its
 * items again. RichProject fills a ScrivProject in memory, assembles the binder tree from the
 * leaves up, writes it below the given folder and returns the description whose paths the tests
 * then use. JsonWrite and ParseJson convert between values and text, so that answers can be
 * compared as exact strings or looked up by member. Functions and constants are inline because
 * several test sources include them.
 */
#pragma once
// The projects several Scrivener tests share, and small helpers to read the
// answers of the code under test.
#include <optional>
#include <string>

#include <json/json.h>

#include "Util/JsonUtils.h"
#include "support/ScrivenerFixture.h"

namespace ostrel::test {

// The order of these values matters: leftovers enter the trash in UUID order, so the item made
// from C1 is expected before the one from D1.
inline const std::string kDraft = FixtureUuid("D1");
inline const std::string kChapter = FixtureUuid("A1");
inline const std::string kUntitled = FixtureUuid("A2");
inline const std::string kFromContent = FixtureUuid("A3");
inline const std::string kPartTwo = FixtureUuid("F1");
inline const std::string kNoType = FixtureUuid("A4");
inline const std::string kResearch = FixtureUuid("B1");
inline const std::string kTopWithoutType = FixtureUuid("C1");
inline const std::string kTrash = FixtureUuid("E1");
inline const std::string kOldScene = FixtureUuid("E2");

inline const std::string kContentText =
    "It was a dark night and the wind howled over the moor without end or pause, again and again.";

// A project with a narrative folder of four items (one titled with full
// metadata and keywords, one named by its synopsis, one by its text, a folder
// holding an item without Type), a research folder, a top-level item without
// Type and a trash with one item in it.
inline ScrivProject RichProject(const std::string& parent, bool version2 = false) {
    ScrivProject project(parent);
    project.version2 = version2;
    project.version = version2 ? "1.5" : "2.0";
    project.rootAttributes = "Creator=\"FixtureMaker\" Extra=\"keep-me\"";
    ScrivItem chapter{kChapter, "Text", "Chapter One", version2 ? "3" : "", "", std::string("A1 synopsis"), {}, {}};
    // Keyword 7 has no definition in the project, so a write keeps 3 and 10 and drops it. The
    // value of "notes" spans two lines to test that line breaks survive.
    chapter.inner =
        "<MetaData><IncludeInCompile>Yes</IncludeInCompile><LabelID>1</LabelID><StatusID>2</StatusID>"
        "<CustomMetaData><MetaDataItem><FieldID>pov</FieldID><Value>2</Value></MetaDataItem>"
        "<MetaDataItem><FieldID>due</FieldID><Value>2024-04-01 10:00:00 +0000</Value></MetaDataItem>"
        "<MetaDataItem><FieldID>done</FieldID><Value>Yes</Value></MetaDataItem>"
        "<MetaDataItem><FieldID>notes</FieldID><Value>line one\nline two</Value></MetaDataItem>"
        "</CustomMetaData></MetaData>"
        "<Keywords><KeywordID>3</KeywordID><KeywordID>10</KeywordID><KeywordID>7</KeywordID></Keywords>";
    // The synopsis starts with blanks and empty lines, so the display title "Short one" has to
    // come from its first sentence after trimming.
    ScrivItem untitled{kUntitled, "Text", "", version2 ? "4" : "", "<MetaData><StatusID>-1</StatusID></MetaData>",
                       std::string("   \n\nShort one. Second sentence."), {}, {}};
    ScrivItem fromContent{kFromContent, "Text", "", version2 ? "5" : "", "", {}, kContentText, {}};
    // In the version 2 layout 40 is the highest ID although the item is nested, so new items must
    // be numbered from 41.
    ScrivItem noType{kNoType, "", "No type below top", version2 ? "40" : "", "", {}, {}, {}};
    ScrivItem partTwo{kPartTwo, "Folder", "Part Two", version2 ? "6" : "", "", {}, {}, {noType}};
    // The braces copy the children, so each child must be complete before its parent is built; a
    // later change to chapter would not reach the draft.
    ScrivItem draft{kDraft, "DraftFolder", "Manuscript", version2 ? "1" : "",
                    "<MetaData><IncludeInCompile>Yes</IncludeInCompile></MetaData>", {}, {},
                    {chapter, untitled, fromContent, partTwo}};
    ScrivItem research{kResearch, "ResearchFolder", "Research", version2 ? "2" : "", "", {}, {}, {}};
    ScrivItem topWithoutType{kTopWithoutType, "", "Top-level without Type", version2 ? "7" : "", "", {}, {}, {}};
    ScrivItem oldScene{kOldScene, "Text", "Old scene", version2 ? "9" : "", "", {}, {}, {}};
    ScrivItem trash{kTrash, "TrashFolder", "Trash", version2 ? "8" : "", "", {}, {}, {oldScene}};
    project.binder = {draft, research, topWithoutType, trash};
    if (version2) {
        project.settings =
            "<LabelSettings><Title>Label</Title><Labels><Label ID=\"-1\">No Label</Label>"
            "<Label ID=\"1\" Color=\"0.2 0.2 0.9\">Blue</Label></Labels></LabelSettings>"
            "<StatusSettings><Title>Status</Title><StatusItems><Status ID=\"2\">First Draft</Status></StatusItems>"
            "</StatusSettings><CustomMetaDataSettings><MetaDataField ID=\"notes\" Wraps=\"Yes\">Notes</MetaDataField>"
            "</CustomMetaDataSettings>";
    }
    project.Write();
    return project;
}

// Compact JSON without the closing line feed.
inline std::string JsonWrite(const Json::Value& value) {
    std::string text = JsonWriteCompact(value);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Text that is not valid JSON gives a null value, whose "success" reads as false, so a broken
// answer fails the test instead of throwing here.
inline Json::Value ParseJson(const std::string& text) {
    std::optional<Json::Value> value = JsonParse(text);
    return value ? *value : Json::Value();
}

}  // namespace ostrel::test

// Any representation applied to a small project in memory: no crash, no
// endless rebuild, and whatever is accepted leaves a project that loads again
// and still holds every binder item it held before.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "Sync/Scrivener/ScrivenerWriteBack.h"
#include "Util/JsonUtils.h"

namespace {

// Input that parses as JSON is applied to a freshly loaded copy of the project below, once for
// each value of the legacy flag. A refusal, which applyRepresentation reports with a non-empty
// result, ends that round. An accepted change is written to text and loaded again, and the binder
// UUIDs found there are compared with those of the untouched project. Nothing passes from one
// round to the next but the parsed input and the UUIDs gathered at the start.
const char* const kProject =
    "<?xml version=\"1.0\"?><ScrivenerProject Version=\"2.0\"><Binder>"
    "<BinderItem UUID=\"D1\" Type=\"DraftFolder\"><Title>Draft</Title><Children>"
    "<BinderItem UUID=\"A1\" Type=\"Text\"><Title>One</Title><MetaData><LabelID>1</LabelID>"
    "<CustomMetaData><MetaDataItem><FieldID>pov</FieldID><Value>2</Value></MetaDataItem></CustomMetaData>"
    "</MetaData><Keywords><KeywordID>3</KeywordID></Keywords></BinderItem>"
    "<BinderItem UUID=\"A2\" Type=\"Folder\"><Children><BinderItem UUID=\"A3\"/></Children></BinderItem>"
    "</Children></BinderItem><BinderItem UUID=\"B1\" Type=\"ResearchFolder\"/>"
    "<BinderItem UUID=\"E1\" Type=\"TrashFolder\"><Children><BinderItem UUID=\"E2\"/></Children></BinderItem>"
    "</Binder><Keywords><Keyword ID=\"3\"><Title>Alpha</Title></Keyword></Keywords>"
    "<LabelSettings><Labels><Label ID=\"-1\">None</Label><Label ID=\"1\">Blue</Label></Labels></LabelSettings>"
    "<StatusSettings><StatusItems><Status ID=\"1\">To Do</Status></StatusItems></StatusSettings>"
    "<CustomMetaDataSettings><MetaDataField ID=\"pov\" Type=\"List\"><Title>POV</Title><ListOptions>"
    "<Option ID=\"2\">Ben</Option></ListOptions></MetaDataField></CustomMetaDataSettings></ScrivenerProject>";

// The parent must be the element that directly holds the items, and must not be null. For
// kProject's Binder the result is D1, A1, A2, A3, B1, E1 and E2.
std::multiset<std::string> Uuids(const TWLibrary::TWXmlElement* parent) {
    std::multiset<std::string> found;
    // A std::function is needed because the lambda calls itself by name, which one declared with
    // auto could not do.
    std::function<void(const TWLibrary::TWXmlElement*)> walk = [&](const TWLibrary::TWXmlElement* element) {
        for (const TWLibrary::TWXmlElement* item : element->FindChildren("BinderItem")) {
            found.insert(item->GetAttributeValue("UUID"));
            // Nested items sit one level further down, inside Children. An item without that
            // element, such as A1, ends the descent.
            if (const TWLibrary::TWXmlElement* children = item->FindChild("Children")) {
                walk(children);
            }
        }
    };
    walk(parent);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json::Value> representation =
        JsonParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!representation) {
        return 0;
    }
    ResultInfo result;
    auto document = TWLibrary::TWXmlDocument::LoadFromString(kProject, result);
    const std::multiset<std::string> before = Uuids(document->GetRoot()->FindChild("Binder"));
    for (const bool legacy : {false, true}) {
        // The call below changes the document it is given, so a shared copy would start the second
        // round from the first round's result.
        auto copy = TWLibrary::TWXmlDocument::LoadFromString(kProject, result);
        scrivener::BinderRebuildContext context;
        context.folder = "/nonexistent-ostrel-fuzz/Project.scriv";  // no side file is read
        context.narrativeFolderId = "D1";
        // These two stay in the set gathered before, so an ignored item that vanishes also fails
        // the check below.
        context.ignored = {"A3", "B1"};
        if (!scrivener::applyRepresentation(*copy, *representation, context, legacy).empty()) {
            continue;
        }
        ResultInfo again;
        auto reloaded = TWLibrary::TWXmlDocument::LoadFromString(copy->ToString(), again);
        if (!reloaded) {
            std::abort();  // written text that does not load
        }
        const std::multiset<std::string> after = Uuids(reloaded->GetRoot()->FindChild("Binder"));
        // A representation may add items, so the sets need not be equal. Each old UUID only has to
        // occur at least once.
        for (const std::string& uuid : before) {
            if (after.count(uuid) == 0) {
                std::abort();  // a binder item was lost
            }
        }
    }
    return 0;
}

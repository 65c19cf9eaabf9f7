#pragma once
// Turns a Scrivener project on disk into the sync representation that the
// web application's sync panel shows and edits, in the current shape (a flat
// "documentSac" table of tree nodes and a digest, "lastReadHash") or the
// legacy shape (a nested "documentTree", no digest). Also the binder queries
// that the write-back uses. Every call reads the project from disk again.
//
// Elements are non-owning pointers into a document that the caller keeps
// alive; the project folder is the folder that holds the project file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "Sync/Scrivener/ScrivenerProject.h"
#include "Xml/TWXmlElement.h"

namespace scrivener {

using TWLibrary::TWXmlElement;

// Keyword ID -> title, over the keywords at every depth.
using KeywordMap = std::map<std::int32_t, std::string>;
// Keyword title -> ID, the direction the write-back needs.
using InverseKeywordMap = std::map<std::string, std::int32_t>;

// The compact JSON text of the representation, ending with a line feed; ""
// when there is no readable project. isVersion2 (may be null) is set when the
// project was read.
std::string readProjectRepresentation(const std::string& projectPath, bool* isVersion2);
// The representation, or a null value when the project cannot be found,
// loaded or validated.
Json::Value buildProjectRepresentation(const std::string& projectPath, bool* isVersion2);
std::string readLegacyProjectRepresentation(const std::string& projectPath, bool* isVersion2);
Json::Value buildLegacyProjectRepresentation(const std::string& projectPath, bool* isVersion2);

// The Binder's items of the top level that carry a Type other than
// "TrashFolder", in order.
std::vector<TWXmlElement*> topLevelBinderItems(const TWXmlElement* binder);
TWXmlElement* narrativeFolderItem(const TWXmlElement* binder);
std::string narrativeFolderUuid(const TWXmlElement* binder);
TWXmlElement* trashFolderItem(const TWXmlElement* binder);
// The largest numeric "ID" of the element and the items below it; an ID that
// is no number (or too large) counts as 0.
std::int64_t maxBinderItemId(const TWXmlElement* element);

void buildKeywordMap(const TWXmlElement* keywords, KeywordMap& map);
void addKeywordTitles(const TWXmlElement* keyword, KeywordMap& map);
// Adds title -> lowest ID for the titles map does not hold yet.
void buildInverseKeywordMap(const TWXmlElement* keywords, InverseKeywordMap& map);

// The conversions may share one guard for the whole read (null: their own).
void addTopLevelItems(const std::vector<TWXmlElement*>& items, const std::string& folder, bool isVersion2,
                      Json::Value& documents, Json::Value& documentSac, const KeywordMap& keywordMap,
                      const Json::Value& fieldOptionMap, ProjectPathGuard* guard = nullptr);
std::string binderItemToDocument(const TWXmlElement* item, const std::string& parentKey, const std::string& folder,
                                 bool isVersion2, Json::Value& documents, Json::Value& documentSac,
                                 const KeywordMap& keywordMap, const Json::Value& fieldOptionMap,
                                 ProjectPathGuard* guard = nullptr);
Json::Value buildLegacyDocumentTree(const std::vector<TWXmlElement*>& items, const std::string& folder,
                                    bool isVersion2, Json::Value& documents, const KeywordMap& keywordMap,
                                    const Json::Value& fieldOptionMap, ProjectPathGuard* guard = nullptr);
Json::Value binderItemToLegacyNode(const TWXmlElement* item, const std::string& folder, bool isVersion2,
                                   Json::Value& documents, const KeywordMap& keywordMap,
                                   const Json::Value& fieldOptionMap, ProjectPathGuard* guard = nullptr);

// The item's title, or else the beginning of its synopsis or of its text.
// The ID is used only in a version-2 project, which names files by it.
std::string displayTitle(const std::string& title, const std::string& synopsis, const std::string& folder,
                         const std::string& uuid, const std::string& id, bool isVersion2,
                         ProjectPathGuard* guard = nullptr);
std::string readSynopsisText(const std::string& folder, const std::string& uuid, const std::string& id,
                             bool isVersion2, ProjectPathGuard* guard = nullptr);
std::string readContentFirstParagraph(const std::string& folder, const std::string& uuid, const std::string& id,
                                      bool isVersion2, ProjectPathGuard* guard = nullptr);
// The display title the reader gives this item.
std::string itemDisplayTitle(const TWXmlElement* item, const std::string& folder, bool isVersion2,
                             ProjectPathGuard* guard = nullptr);

}  // namespace scrivener

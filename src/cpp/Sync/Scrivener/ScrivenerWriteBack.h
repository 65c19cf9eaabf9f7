#pragma once
// Writes the sync representation that the sync panel edited back into the
// Scrivener project: keywords the documents use, the label and status lists,
// the custom field definitions, the binder tree and its items, and a stamp
// on the project root. The result is a JSON text: {"success"} with "error"
// when it failed, else "localToExternalIds" (the items it created) and
// "externalRep" (the project read again).
//
// The user's project is never left damaged: nothing on disk changes until
// the project and the representation have passed every check; the previous
// project file is kept as Files/binder.autosave (a failed copy stops the
// write), the project file is replaced atomically, and synopsis files and
// item folders are written only after it was saved.
#include <set>
#include <string>

#include <json/json.h>

#include "Sync/Scrivener/ScrivenerBinderItem.h"
#include "Xml/TWXmlDocument.h"
#include "Xml/TWXmlElement.h"

namespace scrivener {

using TWLibrary::TWXmlElement;

std::string updateRepresentation(const std::string& projectPath, const std::string& representationJson,
                                 const std::string& ignoredIds, const std::string& narrativeFolderId,
                                 const std::string& changedContentIds);
// The same with the representation parsed already, answering the result as
// a value rather than its text.
Json::Value updateRepresentationValue(const std::string& projectPath, const Json::Value& representation,
                                      const std::string& ignoredIds, const std::string& narrativeFolderId,
                                      const std::string& changedContentIds);
// The same for the legacy representation ("documentTree").
std::string updateLegacyRepresentation(const std::string& projectPath, const std::string& representationJson,
                                       const std::string& ignoredIds, const std::string& narrativeFolderId,
                                       const std::string& changedContentIds);

// All that a write-back changes in the loaded project, in memory: the checks
// first (nothing is changed when they fail), then keywords, settings, binder
// and the stamp. The context brings the folder, the version flag, the
// identifier sets and the narrative folder, and takes back the created items
// and the side files to write. "" on success, else the reason.
std::string applyRepresentation(TWLibrary::TWXmlDocument& document, const Json::Value& representation,
                                BinderRebuildContext& context, bool legacy);

// Every keyword title that the documents use.
std::set<std::string> collectKeywordTitles(const Json::Value& documents);
// A Keyword at the top of keywords for each used title the project lacks.
void addMissingKeywords(TWXmlElement* keywords, const Json::Value& documents);
void updateProjectSettings(TWXmlElement* labelSettings, TWXmlElement* statusSettings,
                           TWXmlElement* customMetaDataSettings, const Json::Value& customFields,
                           const Json::Value& customFieldsOrder, bool isVersion2);
// Rebuilds the entries named entryName in container from options: entries
// with a negative ID stay in front, then one per option in order.
void rebuildOptionList(TWXmlElement* container, const Json::Value& options, const std::string& entryName);
void updateCustomFieldDefinition(TWXmlElement* field, const Json::Value& fieldJson, bool isVersion2);
std::unique_ptr<TWXmlElement> newCustomFieldDefinition(const std::string& id);

}  // namespace scrivener

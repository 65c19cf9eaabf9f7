#pragma once
// Custom templates: one "<name>.ostrelTpl" file per template in one folder,
// with an "index.json" that the page's template picker shows. A template's
// text is kept as the page produced it; only its "templateDetails" are read.
//
// Template names come from the page and become file names, so a name that is
// not a single safe path component is refused: nothing is read, written or
// removed for it. Templates and the index are written atomically, and a
// link in the folder is never followed: not read, listed or exported.
//
// Not thread-safe: every call comes from the main thread.
#include <string>

#include <json/json.h>

class TemplateManager {
public:
    explicit TemplateManager(const std::string& templateDirectory);

    // The text of "index.json" as it is on disk now; "" when it cannot be read.
    std::string TemplatesIndexJson();
    // Answers from the index in memory.
    bool TemplateWithNameExists(const std::string& name) const;
    // The template file's text; "" when it cannot be read or the name is refused.
    std::string TemplateForName(const std::string& name);
    // Replaces any template of that name and moves its entry to the end.
    bool SaveTemplateForName(const std::string& name, const std::string& json);
    // Copies the file in under its base name; fails when that name is taken.
    bool ImportTemplateFromPath(const std::string& sourcePath);
    // The entry goes even when the file cannot be removed; the result is the removal's.
    bool DeleteTemplateWithName(const std::string& name);
    // Replaces the destination (the save panel has asked the user).
    bool ExportTemplateWithName(const std::string& name, const std::string& destinationPath);
    std::string TemplatePath(const std::string& name) const;

private:
    void LoadIndex();
    void RebuildIndex();
    void AddTemplateToIndex(const std::string& templatePath, bool write);
    void RemoveFromIndex(const std::string& name, bool write);
    void WriteIndex();

    std::string templateDirectory_;
    std::string indexPath_;
    Json::Value index_;
};

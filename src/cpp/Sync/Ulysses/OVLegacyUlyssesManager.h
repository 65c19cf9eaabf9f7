#pragma once
// The Ulysses engine of the older sync representation, used with editors
// before 3.2.0: "documents" and a nested "documentTree" of {"id",
// "children"} nodes. It reports progress after every task and writes no
// debug copies. Its authorisation is its own, apart from OVUlyssesManager's.
#include <functional>
#include <string>

#include "Sync/Ulysses/OVUlyssesEngine.h"

class OVLegacyUlyssesManager : public OVUlyssesEngineOf<OVLegacyUlyssesManager> {
public:
    OVLegacyUlyssesManager();
    ~OVLegacyUlyssesManager() override;

    Json::Value ConvertTree(const Json::Value& input, bool topLevel) override;
    // The item's node when it was converted.
    std::optional<Json::Value> ConvertItem(const Json::Value& item, Json::Value& documents);
    // The first child of the top node whose "id" is rootId; nothing when none.
    static const Json::Value* FindRootNode(const Json::Value& documentTree, const std::string& rootId);

protected:
    const char* StructureKey() const override { return "documentTree"; }
    Json::Value EmptyManuscript() const override;
    void MergeRootItem(const std::string& rootId, Json::Value&& converted) override;
    bool HasRootEntry(const Json::Value& representation, const std::string& rootId) const override;
    void BuildWalk(const Json::Value& representation, const std::string& rootId, Walk& walk) const override;
};

#pragma once
// The Ulysses engine of the current sync representation: "documents" and
// "documentSac" (per item "super" and "children", the top under "treeRoot").
// Owned by one UlyssesBridge; the authorisation is shared by every
// OVUlyssesManager of the process.
#include <functional>
#include <string>
#include <vector>

#include "Sync/Ulysses/OVUlyssesEngine.h"

class OVUlyssesManager : public OVUlyssesEngineOf<OVUlyssesManager> {
public:
    OVUlyssesManager();
    ~OVUlyssesManager() override;

    Json::Value ConvertTree(const Json::Value& input, bool topLevel) override;
    // The item's identifier when it was converted.
    std::optional<std::string> ConvertItem(const Json::Value& item, Json::Value& documents, Json::Value& links,
                                           const std::string& parent);
    void ConvertChildren(const Json::Value& item, Json::Value& documents, Json::Value& links,
                         const std::string& parent);

    // The root, then its descendants in pre-order; an id met again is not walked again.
    static std::vector<std::string> CollectSubtreeIds(const Json::Value& sac, const std::string& rootId);
    static std::map<std::string, OVUlyssesItemPlacement> BuildPlacements(const Json::Value& sac,
                                                                         const Json::Value& documents,
                                                                         const std::vector<std::string>& ids);
    static std::map<std::string, std::vector<std::string>> BuildChildLists(const Json::Value& sac,
                                                                          const std::vector<std::string>& ids);

protected:
    const char* StructureKey() const override { return "documentSac"; }
    Json::Value EmptyManuscript() const override;
    void MergeRootItem(const std::string& rootId, Json::Value&& converted) override;
    bool HasRootEntry(const Json::Value& representation, const std::string& rootId) const override;
    void BuildWalk(const Json::Value& representation, const std::string& rootId, Walk& walk) const override;
};

#pragma once
// What the two Ulysses sync engines share: commands sent through the
// x-callback-url client with the access token, the authorisation, the
// levelled task queue and its progress, the reads of the library and the
// manuscript, the diff of a representation into commands, and the result.
// OVUlyssesManager (the current representation, "documentSac") and
// OVLegacyUlyssesManager (the older nested "documentTree") supply the shape
// of the representation and each keep their own process-wide state.
//
// Everything runs on the main thread. Answers from Ulysses are outside input:
// they are read through checked JSON access, and what has the wrong shape is
// skipped.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "Sync/Ulysses/OVUlyssesBackgroundQueue.h"
#include "Sync/Ulysses/OVXCallbackUrlDelegate.h"

// The authorisation that all engines of one class share for the process.
struct OVUlyssesAuthorization {
    std::map<std::string, std::function<void()>> authRequestCallbacks;
    std::map<std::string, std::function<void()>> authReceivedCallbacks;
    std::string accessToken;
    bool authorizationRequested = false;
    bool authorizationGranted = false;
    std::int32_t apiVersion = -1;
    std::string urlScheme = "ulysses";
};

struct OVUlyssesItemPlacement {
    std::string parentId;  // "" for the root folder of a walk
    std::int32_t index = 0;  // among the parent's children of the same kind (groups, non-groups)
    bool operator==(const OVUlyssesItemPlacement&) const = default;
};

using OVUlyssesCommandCallback = std::function<void(bool success, const OVXCallbackParameters& parameters)>;

// The texts of an array's elements, in order (elements without a text form are left out).
std::vector<std::string> JsonArrayToStrings(const Json::Value& array);

class OVUlyssesEngine {
public:
    using TextHandler = std::function<void(const std::string& text)>;
    using ProgressHandler = std::function<void(const std::string& label, double fraction)>;
    using Params = OVXCallbackUrlDelegate::Params;

    static const char* const kTokenName;  // "UlyssesAuthorizationToken"
    static const char* const kAppName;    // "Ostrel Sendral 3"

    virtual ~OVUlyssesEngine();
    OVUlyssesEngine(const OVUlyssesEngine&) = delete;
    OVUlyssesEngine& operator=(const OVUlyssesEngine&) = delete;

    void SetEntireTreeHandler(TextHandler handler) { entireTreeHandler = std::move(handler); }
    void SetManuscriptTreeHandler(TextHandler handler) { manuscriptTreeHandler = std::move(handler); }
    void SetCompletionHandler(TextHandler handler) { completionHandler = std::move(handler); }
    void SetProgressHandler(ProgressHandler handler) { progressHandler = std::move(handler); }

    // --- commands and authorisation ---
    bool EnsureAuthorised();
    void RequestAuthorization();
    void OnAuthorizeResponse(bool success, const OVXCallbackParameters& parameters);
    void ReAuthorize();
    void RequestVersion();
    void OnVersionResponse(bool success, const OVXCallbackParameters& parameters);
    // Appends "access-token" (except for "authorize") and "silent-mode".
    void SendCommand(const std::string& action, Params params, OVUlyssesCommandCallback callback);
    void ReportCallbackError(const OVXCallbackParameters& parameters);
    // The answer to a change command: a refusal is kept for the update's result.
    void OnChangeResponse(const std::string& action, const std::string& itemId, bool success,
                          const OVXCallbackParameters& parameters);

    // --- the task queue ---
    // key: the duplicate key when it must differ from itemId.
    bool AddTask(std::int32_t level, const std::string& itemId, std::function<void()> run, std::string key = {});
    bool ProcessQueue();
    void OnQueueProgress(std::int32_t level, std::int32_t processed, std::int32_t added);

    // --- reading ---
    void RequestEntireTreeUpdate();
    void RequestManuscriptTreeUpdate(const std::string& rootFolders);
    void SetRootFolders(const std::string& rootFolders);
    // Starts the manuscript afresh and queues the reads of the root folders and their sheets.
    void QueueManuscriptReads();
    void GetRootItems();
    void GetItem(const std::string& identifier);
    void ReadChangedSheets();
    void ReadSheet(const std::string& identifier);
    void OnGetRootItemsResponse(bool success, const OVXCallbackParameters& parameters);
    void OnGetItemResponse(const std::string& rootId, bool success, const OVXCallbackParameters& parameters);
    void OnReadSheetResponse(const std::string& sheetId, bool success, const OVXCallbackParameters& parameters);
    virtual Json::Value ConvertTree(const Json::Value& input, bool topLevel) = 0;
    void FinishEntireTreeUpdate();
    void FinishManuscriptTreeUpdate();
    // -1 when the sheet or the property has no note recorded.
    std::int32_t GetNoteIndex(const std::string& sheetId, const std::string& propertyName) const;

    // --- updating ---
    // Completes at once with "success" false when it cannot run safely.
    void UpdateProject(const std::string& rootFolders, const std::string& representationJson,
                       const std::string& ignoredIds);
    void DiffRepresentation(const Json::Value& representation, const std::vector<std::string>& ignoredIds);
    void DiffDocuments(const Json::Value& localDocuments, const Json::Value& externalDocuments,
                       const std::vector<std::string>& ignoredIds);
    void QueueTrash(const std::string& id);
    void QueueNewGroup(const std::string& localId, const std::string& parentId, std::int32_t index,
                       const std::string& name, const Json::Value& document);
    void QueueNewSheet(const std::string& localId, const std::string& groupId, std::int32_t index,
                       const Json::Value& document);
    void QueueMove(const std::string& id, const std::string& targetGroup, std::int32_t index);
    void Trash(const std::string& id);
    void Move(const std::string& id, const std::string& targetGroup, std::int32_t index);
    void NewSheet(const std::string& localId, const std::string& groupId, std::int32_t index,
                  const Json::Value& document);
    void NewGroup(const std::string& localId, const std::string& parentId, std::int32_t index,
                  const std::string& name, const Json::Value& document);
    void SetTitle(const std::string& type, const std::string& id, const std::string& title,
                  const std::string& titleType);
    void RemoveKeywords(const std::string& id, const std::vector<std::string>& keywords);
    void AttachKeywords(const std::string& id, const std::vector<std::string>& keywords);
    void UpdateNotes(const std::string& id, const std::string& propertyName, const std::string& value);
    void OnItemCreated(const std::string& localId, const Json::Value& document, bool success,
                       const OVXCallbackParameters& parameters);
    void DiffItemProperties(const std::string& externalId, const Json::Value& local, const Json::Value& external);
    void DiffKeywords(const std::string& externalId, const Json::Value& local, const Json::Value& external);
    void FinishProjectUpdate();

    // --- state, for the bridges and for inspection ---
    bool IsUpdateRunning() const { return updateRunning; }
    bool IsManuscriptReadRunning() const { return manuscriptReadRunning; }
    const Json::Value& EntireTree() const { return entireTree; }
    const Json::Value& ManuscriptTree() const { return manuscriptTree; }
    const std::vector<std::string>& InFlightRequestIds() const { return inFlightRequestIds; }
    const std::string& MainRootFolderId() const { return mainRootFolderId; }
    const std::vector<std::string>& OtherRootFolderIds() const { return otherRootFolderIds; }
    const OVUlyssesBackgroundQueue& TaskQueue() const { return taskQueue; }

    // {"error": error, "success": false} as compact JSON text: an update that did not run.
    static std::string FailedResult(const std::string& error);
    // A value read as text: a string as it is, null as "", a number or
    // boolean as its JSON text; nothing for an array or object.
    static std::optional<std::string> TextOf(const Json::Value& value);
    // A member of an object; null when value is no object or lacks it.
    static const Json::Value& MemberOf(const Json::Value& value, std::string_view key);
    // The queue key of a property task, apart from every other task's key.
    static std::string PropertyTaskKey(const std::string& itemId, const std::string& propertyName);

protected:
    // One root folder's side of a diff.
    struct Walk {
        std::vector<std::string> ids;  // the root, then its descendants in pre-order
        std::map<std::string, OVUlyssesItemPlacement> placements;
        std::map<std::string, std::vector<std::string>> childLists;
    };
    // A Ulysses item's own fields, read with checks; nothing when it is to be skipped.
    struct ItemHeader {
        std::string identifier;
        Json::Value document;  // the representation's entry
        bool mayHaveChildren = true;
    };

    OVUlyssesEngine(OVUlyssesAuthorization& authorization, bool progressInBuckets, bool writesDebugCopies);

    // The representation's shape.
    virtual const char* StructureKey() const = 0;  // "documentSac" or "documentTree"
    virtual Json::Value EmptyManuscript() const = 0;
    // Merges one converted root-folder answer into manuscriptTree, taking its members.
    virtual void MergeRootItem(const std::string& rootId, Json::Value&& converted) = 0;
    // Whether the root has an entry in the representation with a list of children.
    virtual bool HasRootEntry(const Json::Value& representation, const std::string& rootId) const = 0;
    // The walk of a root that has an entry.
    virtual void BuildWalk(const Json::Value& representation, const std::string& rootId, Walk& walk) const = 0;

    std::optional<ItemHeader> ReadItemHeader(const Json::Value& item);
    // Root identifiers in root-list order: the main root at 0.
    std::vector<std::string> RootFolderList() const;
    // -1 when the identifier is not a root folder.
    std::int32_t RootPosition(const std::string& identifier) const;
    static bool IsGroupIn(const Json::Value& documents, const std::string& id);

    std::string mainRootFolderId;
    std::vector<std::string> otherRootFolderIds;
    bool mainRootReadFailed = false;
    Json::Value entireTree;
    Json::Value manuscriptTree;
    bool manuscriptReadRunning = false;
    bool updateRunning = false;
    std::map<std::string, std::map<std::string, std::int32_t>> noteIndexBySheet;
    std::map<std::string, Json::Value> sheetPropertiesCache;
    std::map<std::string, Json::Value> sheetKeywordsCache;
    std::map<std::string, std::string> currentChangeTokens;
    std::map<std::string, std::string> lastReadChangeTokens;
    std::map<std::string, std::string> externalIdByLocalId;
    TextHandler entireTreeHandler;
    TextHandler manuscriptTreeHandler;
    TextHandler completionHandler;
    ProgressHandler progressHandler;
    std::vector<std::string> inFlightRequestIds;
    OVUlyssesBackgroundQueue taskQueue;
    std::int32_t lastProgressBucket = 0;
    std::int32_t progressBucketWidth = 2;

    // Calls a copy of handler with text; false when the call freed the engine.
    bool CallOut(const TextHandler& handler, const std::string& text);
    // After a read or update has been handed on: its counts start again once nothing waits.
    void ResetCountersWhenIdle();

private:
    void OnCommandResponse(const std::string& action, const OVUlyssesCommandCallback& callback,
                           const std::string& requestId, bool success, const OVXCallbackParameters& parameters);
    void RefuseUpdate(const std::string& error);
    // Why an update cannot run safely now; nothing when it can.
    std::optional<std::string> UpdateRefusal(const std::vector<std::string>& roots,
                                             const std::optional<Json::Value>& representation) const;
    void AdjustForIgnored(const std::string& rootId, const std::vector<std::string>& ignoredIds,
                          const Json::Value& localDocuments, const Json::Value& externalDocuments, Walk& local,
                          const Walk& external) const;
    void WriteDebugCopy(const std::string& fileName, const std::string& text);
    // The answer callback of a change command.
    OVUlyssesCommandCallback ChangeAnswer(const char* action, const std::string& itemId);
    // A sheet whose read failed: its notes are unknown, and it shows its last good read when it has one.
    void OnSheetUnread(const std::string& sheetId, Json::Value& entry);
    // Fills a manuscript entry from the sheet's last good read; false when it has none.
    bool ServeFromLastRead(const std::string& sheetId, Json::Value& entry) const;
    // Authorisation was not granted: the queued commands would go out without a token.
    void DropQueuedCommands();
    std::string LoadStoredToken();
    void StoreToken(const std::string& token);

    OVUlyssesAuthorization& auth_;
    const bool progressInBuckets_;
    const bool writesDebugCopies_;
    std::string authorizeRequestId_;
    // Why the latest manuscript read (an update's re-read included) cannot
    // give every sheet: one that has never been read well was not read, or
    // its commands were dropped. Nothing when it can.
    std::optional<std::string> readFailure_;
    // The changes that the running update could not make, one sentence each.
    std::vector<std::string> updateFailures_;
    // Callbacks check it after calling out, in case what they called freed the engine.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// An engine class with process-wide authorisation state of its own.
template <class Engine>
class OVUlyssesEngineOf : public OVUlyssesEngine {
public:
    // The callbacks every window's bridge registers under a key of its own.
    static void RegisterAuthRequestCallback(const std::string& key, std::function<void()> callback) {
        State().authRequestCallbacks[key] = std::move(callback);
    }
    static void RegisterAuthReceivedCallback(const std::string& key, std::function<void()> callback) {
        State().authReceivedCallbacks[key] = std::move(callback);
    }
    static void UnregisterAuthRequestCallback(const std::string& key) { State().authRequestCallbacks.erase(key); }
    static void UnregisterAuthReceivedCallback(const std::string& key) { State().authReceivedCallbacks.erase(key); }
    static const OVUlyssesAuthorization& Authorization() { return State(); }
    // Forgets the process's authorisation state (tests start from a new process's state).
    static void ResetAuthorization() { State() = OVUlyssesAuthorization(); }

protected:
    OVUlyssesEngineOf(bool progressInBuckets, bool writesDebugCopies)
        : OVUlyssesEngine(State(), progressInBuckets, writesDebugCopies) {}

private:
    static OVUlyssesAuthorization& State() {
        static OVUlyssesAuthorization state;
        return state;
    }
};

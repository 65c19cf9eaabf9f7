#pragma once
// A Ulysses of our own for tests: a library held in memory that answers the
// x-callback-url commands the sync sends (get-version, authorize,
// get-root-items, get-item, read-sheet, new-group, new-sheet, move, trash,
// set-group-title, set-sheet-title, update-note, attach-note,
// attach-keywords, remove-keywords), written from the command table, not
// from the engine. answer() turns one request URL into the answer URL that
// Ulysses would open, so the same peer serves in process (through
// SimulatedUlyssesWorkspace) and out of process (a scheme handler that opens
// the answer).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/Workspace.h"

namespace ostrel::test {

class SimulatedUlysses {
public:
    struct Item {
        std::string id;
        bool group = false;
        std::string title;
        std::string titleType;
        std::string parent;  // "" for a root item
        std::vector<std::string> sheets;
        std::vector<std::string> containers;
        std::vector<std::string> notes;
        std::vector<std::string> keywords;
        std::string text;
        std::uint64_t changeToken = 1;
        bool inTrash = false;
        bool hasLifetimeIdentifier = true;
    };
    struct Request {
        std::string action;
        std::vector<std::pair<std::string, std::string>> params;  // decoded, in order
        std::string url;
        // The decoded value of the first parameter named key; nothing when absent.
        std::optional<std::string> param(const std::string& key) const;
    };
    // How one command is answered.
    enum class Mode { Answer, Fail, Silent };

    SimulatedUlysses();

    // --- the library ---
    // A root group ("iCloud", "On My Mac", ...) or a group inside parent.
    std::string addGroup(const std::string& parent, const std::string& title, const std::string& id = {});
    std::string addSheet(const std::string& group, const std::string& title, std::vector<std::string> notes = {},
                         std::vector<std::string> keywords = {}, const std::string& id = {});
    Item& item(const std::string& id);
    const Item* find(const std::string& id) const;
    // The sheets, then the groups, of a group.
    std::vector<std::string> childrenOf(const std::string& id) const;
    // Group and sheet titles down from id, one line per item, indented by depth: a compact picture for asserts.
    std::string outline(const std::string& id) const;

    // --- behaviour ---
    void setToken(const std::string& token) { token_ = token; }
    const std::string& token() const { return token_; }
    void setApiVersion(int version) { apiVersion_ = version; }
    void setMode(const std::string& action, Mode mode) { modes_[action] = mode; }
    // Answers every success of action with these parameters in place of the real ones.
    void setAnswerOverride(const std::string& action, std::vector<std::pair<std::string, std::string>> params);
    void clearAnswerOverride(const std::string& action) { overrides_.erase(action); }
    // Fails the command when it names this item (by "id", "sheet", "group", "parent" or "targetGroup").
    void failFor(const std::string& action, const std::string& itemId) { failures_.insert({action, itemId}); }

    // --- the traffic ---
    // The answer URL for one request URL; nothing when it goes unanswered or
    // is no request of ours.
    std::optional<std::string> answer(const std::string& requestUrl);
    const std::vector<Request>& requests() const { return requests_; }
    // The actions of the requests so far, in order.
    std::vector<std::string> actions() const;
    // The actions other than the reads (get-version, authorize, get-*, read-sheet).
    std::vector<std::string> changeActions() const;
    void clearRequests() { requests_.clear(); }

    static std::string EncodeValue(const std::string& value);

private:
    struct Outcome {
        bool ok = true;
        std::vector<std::pair<std::string, std::string>> params;
        std::string errorCode;
        std::string errorMessage;
    };
    Outcome run(const Request& request);
    Outcome fail(const std::string& code, const std::string& message) const;
    std::string itemJson(const std::string& id) const;
    bool isInTrash(const std::string& id) const;
    void touch(const std::string& id);
    void detach(const std::string& id);
    std::string newId(bool group);

    std::map<std::string, Item> items_;
    std::vector<std::string> roots_;
    std::string token_ = "tok-1/&=+%";
    int apiVersion_ = 2;
    std::map<std::string, Mode> modes_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> overrides_;
    std::set<std::pair<std::string, std::string>> failures_;
    std::vector<Request> requests_;
    int nextId_ = 1;
};

// A workspace that hands "ulysses:" URLs to a simulated peer and passes its
// answers to the callback bridge's receiveResponse; every other URL is only
// recorded. With answers held, they wait for flush() (or are lost with
// dropHeld()). Without the peer installed as handler, opening fails as the
// desktop's does when nothing handles the scheme.
class SimulatedUlyssesWorkspace : public kit::Workspace {
public:
    explicit SimulatedUlyssesWorkspace(SimulatedUlysses& peer) : peer_(peer) {}

    void openUri(const std::string& uri, Completion completion) override;
    void openFile(const std::string& path, Completion completion) override;
    bool hasHandlerForScheme(const std::string& scheme) const override;
    // Files are not its business: none is a program.
    bool fileIsOfContentType(const std::string&, const std::vector<std::string>&) const override { return false; }

    void setInstalled(bool installed) { installed_ = installed; }
    void holdAnswers(bool hold) { hold_ = hold; }
    // Delivers the held answers in order; answers how many.
    std::size_t flush();
    void dropHeld() { held_.clear(); }
    std::size_t heldCount() const { return held_.size(); }
    const std::vector<std::string>& otherUris() const { return otherUris_; }

private:
    SimulatedUlysses& peer_;
    bool installed_ = true;
    bool hold_ = false;
    std::vector<std::string> held_;
    std::vector<std::string> otherUris_;
};

}  // namespace ostrel::test

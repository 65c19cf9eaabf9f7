/*
 * Plays the other side of an x-callback-url conversation in memory: a request URL goes in, a
 * callback URL comes out. answer() splits the URL, records the request and lets run() read or
 * change a tree of groups and sheets; the outcome is then encoded onto the caller's success or
 * error URL. The tree lives in items_ by id, with its order kept in roots_ and in each group's two
 * lists, so a change has to keep the parent field and these lists in step. The workspace class
 * feeds opened URIs to this peer and hands the answers to the bridge, at once or on flush().
 */
#include "support/SimulatedUlysses.h"

#include <algorithm>
#include <charconv>

#include <json/json.h>

#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "kit/MainQueue.h"

namespace ostrel::test {

namespace {

const std::string kRequestPrefix = "ulysses://x-callback-url/";

// The value of a hex digit in either case, or -1, which Decode takes as a sign that the percent
// sign is plain text.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes percent-encoding: "%2C" gives 2 * 16 + 12 = 44, a comma. A percent sign without two hex
// digits after it is copied as it stands, and so is a plus sign.
std::string Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Empty pieces are dropped: ",a,,b" gives "a" and "b", and an empty text gives none. Without a
// further comma the end of the text serves as one, which puts start past the size and ends the
// loop.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) {
            pieces.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return pieces;
}

// Takes a whole, non-negative decimal number and nothing else: "3" passes, while "", "3x", "-1"
// and a number too large for int give nullopt, as a missing parameter does.
std::optional<int> ParseIndex(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
    return value;
}

// An index past the end appends: 99 in a list of two inserts at 2.
void InsertAt(std::vector<std::string>& list, const std::string& id, int index) {
    const std::size_t at = std::min(static_cast<std::size_t>(index), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), id);
}

}  // namespace

// The first parameter of that name wins. A missing one gives nullopt, which callers can tell from
// one that is present but empty.
std::optional<std::string> SimulatedUlysses::Request::param(const std::string& key) const {
    for (const auto& [k, v] : params) {
        if (k == key) return v;
    }
    return std::nullopt;
}

SimulatedUlysses::SimulatedUlysses() = default;

std::string SimulatedUlysses::EncodeValue(const std::string& value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // The bytes must be unsigned: a UTF-8 byte such as 0xC3 then splits into 12 and 3 and becomes
    // "%C3", where a negative char would index outside kDigits.
    for (unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 15]);
        }
    }
    return out;
}

// --- the library ----------------------------------------------------------------------

std::string SimulatedUlysses::newId(bool group) {
    return std::string(group ? "g" : "s") + "-" + std::to_string(nextId_++);
}

// Builds the library directly, without a request: nothing is recorded and no change token moves.
// An empty parent puts the group at the top level; an unknown one makes at() throw before anything
// is stored.
std::string SimulatedUlysses::addGroup(const std::string& parent, const std::string& title, const std::string& id) {
    Item made;
    made.id = id.empty() ? newId(true) : id;
    made.group = true;
    made.title = title;
    made.parent = parent;
    if (parent.empty()) {
        roots_.push_back(made.id);
    } else {
        items_.at(parent).containers.push_back(made.id);
    }
    items_[made.id] = made;
    return made.id;
}

// A sheet always needs an existing group, else at() throws. The text is made from the title: "One"
// gives "# One", then the line "The text of One.".
std::string SimulatedUlysses::addSheet(const std::string& group, const std::string& title,
                                       std::vector<std::string> notes, std::vector<std::string> keywords,
                                       const std::string& id) {
    Item made;
    made.id = id.empty() ? newId(false) : id;
    made.title = title;
    made.titleType = "heading1";
    made.parent = group;
    made.notes = std::move(notes);
    made.keywords = std::move(keywords);
    made.text = "# " + title + "\nThe text of " + title + ".";
    items_.at(group).sheets.push_back(made.id);
    items_[made.id] = made;
    return made.id;
}

SimulatedUlysses::Item& SimulatedUlysses::item(const std::string& id) { return items_.at(id); }

const SimulatedUlysses::Item* SimulatedUlysses::find(const std::string& id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : &found->second;
}

// Sheets come before subgroups, whatever order they were added in; outline() shows them in this
// order.
std::vector<std::string> SimulatedUlysses::childrenOf(const std::string& id) const {
    const Item& group = items_.at(id);
    std::vector<std::string> children = group.sheets;
    children.insert(children.end(), group.containers.begin(), group.containers.end());
    return children;
}

// One line for each item, indented by two spaces a level, with "+" for a group and "-" for a
// sheet. A group "Book" holding a sheet "One" gives "+Book" and then "  -One".
std::string SimulatedUlysses::outline(const std::string& id) const {
    std::string out;
    std::function<void(const std::string&, int)> walk = [&](const std::string& at, int depth) {
        const Item& node = items_.at(at);
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + (node.group ? "+" : "-") + node.title + "\n";
        for (const std::string& child : childrenOf(at)) {
            walk(child, depth + 1);
        }
    };
    walk(id, 0);
    return out;
}

// Climbs from the item to the top level, because trashing a group marks only the group itself.
// What lies inside it counts as trashed through its ancestor.
bool SimulatedUlysses::isInTrash(const std::string& id) const {
    for (const Item* at = find(id); at != nullptr; at = at->parent.empty() ? nullptr : find(at->parent)) {
        if (at->inTrash) return true;
    }
    return false;
}

// Moves the change token on by one, which a client sees in the item's next JSON. Unknown ids are
// ignored.
void SimulatedUlysses::touch(const std::string& id) {
    if (auto found = items_.find(id); found != items_.end()) {
        ++found->second.changeToken;
    }
}

// Takes the item out of the list that holds it and touches the old parent, if there is one. The
// item's record stays in items_ with its parent field unchanged, so the caller must then place it
// elsewhere or mark it as trashed.
void SimulatedUlysses::detach(const std::string& id) {
    Item& node = items_.at(id);
    if (node.parent.empty()) {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), id), roots_.end());
        return;
    }
    Item& parent = items_.at(node.parent);
    auto& list = node.group ? parent.containers : parent.sheets;
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    touch(parent.id);
}

// Swaps the parameters of successful answers to this action. The request still runs and changes
// the library as usual, and failures are answered with their own error.
void SimulatedUlysses::setAnswerOverride(const std::string& action,
                                         std::vector<std::pair<std::string, std::string>> params) {
    overrides_[action] = std::move(params);
}

// --- answering ---------------------------------------------------------------------------

std::vector<std::string> SimulatedUlysses::actions() const {
    std::vector<std::string> names;
    for (const Request& request : requests_) names.push_back(request.action);
    return names;
}

// Counts what was asked, not what succeeded: a change that was refused or left unanswered is
// listed too, since requests are recorded before they run.
std::vector<std::string> SimulatedUlysses::changeActions() const {
    static const std::set<std::string> reads = {"get-version", "authorize", "get-root-items", "get-item",
                                                "read-sheet"};
    std::vector<std::string> names;
    for (const Request& request : requests_) {
        if (!reads.count(request.action)) names.push_back(request.action);
    }
    return names;
}

// Gives the callback URL to open, or nullopt when no answer is to come. A URL without the expected
// prefix is not even recorded.
std::optional<std::string> SimulatedUlysses::answer(const std::string& requestUrl) {
    if (requestUrl.compare(0, kRequestPrefix.size(), kRequestPrefix) != 0) {
        return std::nullopt;
    }
    Request request;
    request.url = requestUrl;
    const std::string rest = requestUrl.substr(kRequestPrefix.size());
    const std::size_t mark = rest.find('?');
    request.action = rest.substr(0, mark);
    std::string successUrl;
    std::string errorUrl;
    if (mark != std::string::npos) {
        std::size_t start = mark + 1;
        while (start <= rest.size()) {
            const std::size_t amp = std::min(rest.find('&', start), rest.size());
            const std::string piece = rest.substr(start, amp - start);
            // Only the first equals sign separates, so later ones stay in the value. A piece
            // without one becomes a key with an empty value.
            const std::size_t equals = piece.find('=');
            const std::string key = piece.substr(0, equals);
            const std::string value = equals == std::string::npos ? "" : Decode(piece.substr(equals + 1));
            // The two callback addresses are kept apart from the parameters, so run() and the
            // recorded params never hold them.
            if (key == "x-success") {
                successUrl = value;
            } else if (key == "x-error") {
                errorUrl = value;
            } else if (!piece.empty()) {
                request.params.emplace_back(key, value);
            }
            start = amp + 1;
        }
    }
    // Recorded before the mode is looked at, so that silenced and refused requests show up in
    // actions() as well.
    requests_.push_back(request);
    const auto mode = modes_.find(request.action);
    // Without both callbacks, or in silent mode, the request is dropped before run() and the
    // library stays as it was. Fail mode does not reach run() either.
    if (successUrl.empty() || errorUrl.empty() || (mode != modes_.end() && mode->second == Mode::Silent)) {
        return std::nullopt;
    }
    Outcome outcome = mode != modes_.end() && mode->second == Mode::Fail ? fail("1", "Refused") : run(request);
    if (outcome.ok) {
        if (const auto override = overrides_.find(request.action); override != overrides_.end()) {
            outcome.params = override->second;
        }
        std::string url = successUrl;
        // The first parameter opens the query and the rest are joined to it: "targetId" with "s-4"
        // adds "?targetId=s-4". Without parameters the success URL goes back unchanged.
        char separator = '?';
        for (const auto& [key, value] : outcome.params) {
            url += separator + key + "=" + EncodeValue(value);
            separator = '&';
        }
        return url;
    }
    return errorUrl + "?errorCode=" + EncodeValue(outcome.errorCode) +
           "&errorMessage=" + EncodeValue(outcome.errorMessage);
}

SimulatedUlysses::Outcome SimulatedUlysses::fail(const std::string& code, const std::string& message) const {
    Outcome outcome;
    outcome.ok = false;
    outcome.errorCode = code;
    outcome.errorMessage = message;
    return outcome;
}

// Writes the item with everything below it. Only groups carry the "sheets" and "containers" lists,
// which are there even when empty, and the change token is written as a string. Items trashed by a
// request do not appear under their old group, because detach() took them off its list.
std::string SimulatedUlysses::itemJson(const std::string& id) const {
    std::function<Json::Value(const std::string&)> build = [&](const std::string& at) {
        const Item& node = items_.at(at);
        Json::Value value(Json::objectValue);
        value["identifier"] = node.id;
        if (node.hasLifetimeIdentifier) value["hasLifetimeIdentifier"] = true;
        value["type"] = node.group ? "group" : "sheet";
        value["title"] = node.title;
        if (!node.group) value["titleType"] = node.titleType;
        value["changeToken"] = std::to_string(node.changeToken);
        if (node.group) {
            value["sheets"] = Json::Value(Json::arrayValue);
            value["containers"] = Json::Value(Json::arrayValue);
            for (const std::string& sheet : node.sheets) value["sheets"].append(build(sheet));
            for (const std::string& group : node.containers) value["containers"].append(build(group));
        }
        return value;
    };
    return Compact(build(id));
}

// The checks run in a fixed order: planned failures, the two actions open to everyone, silent
// mode, the token, and then the action itself. Each action checks its parameters before it changes
// anything, so a failed request leaves the library untouched.
SimulatedUlysses::Outcome SimulatedUlysses::run(const Request& request) {
    const std::string& action = request.action;
    // A planned failure is keyed by action and id, and the id may stand under any of these names.
    // A move can thus be made to fail by the item moved or by its target group.
    for (const char* key : {"id", "sheet", "group", "parent", "targetGroup"}) {
        if (const auto named = request.param(key); named && failures_.count({action, *named})) {
            return fail("2", "Failed on purpose");
        }
    }
    if (action == "get-version") {
        return {true, {{"apiVersion", std::to_string(apiVersion_)}}, "", ""};
    }
    if (action == "authorize") {
        // The first authorisation has no token to show yet, so a request that brings one is
        // refused, as is one without an app name.
        if (request.param("appname").value_or("").empty() || request.param("access-token")) {
            return fail("3", "Bad authorisation request");
        }
        return {true, {{"access-token", token_}}, "", ""};
    }
    // A missing parameter compares unequal to any string, so leaving it out is refused like a
    // wrong value. The token check below works the same way.
    if (request.param("silent-mode") != "YES") {
        return fail("5", "Not in silent mode");
    }
    if (request.param("access-token") != token_) {
        return fail("4", "Not authorized");
    }
    // Finds an item of the wanted kind that is neither trashed nor inside something trashed;
    // nullptr covers every other case, a missing parameter included. The pointer leads into
    // items_, so it serves for changes too.
    const auto live = [this](const std::optional<std::string>& id, bool wantGroup) -> Item* {
        if (!id) return nullptr;
        auto found = items_.find(*id);
        if (found == items_.end() || isInTrash(*id) || found->second.group != wantGroup) return nullptr;
        return &found->second;
    };
    if (action == "get-root-items") {
        std::string items = "[";
        for (std::size_t i = 0; i < roots_.size(); ++i) items += (i ? "," : "") + itemJson(roots_[i]);
        return {true, {{"items", items + "]"}}, "", ""};
    }
    if (action == "get-item") {
        if (request.param("recursive") != "YES") return fail("6", "Only recursive reads are simulated");
        const auto id = request.param("id");
        // Checked by hand rather than with live(), because the id may name a group or a sheet.
        if (!id || !items_.count(*id) || isInTrash(*id)) return fail("2", "Item not found");
        return {true, {{"item", itemJson(*id)}}, "", ""};
    }
    if (action == "read-sheet") {
        Item* sheet = live(request.param("id"), false);
        if (sheet == nullptr) return fail("2", "Sheet not found");
        Json::Value value(Json::objectValue);
        value["title"] = sheet->title;
        value["text"] = sheet->text;
        value["notes"] = Json::Value(Json::arrayValue);
        for (const std::string& note : sheet->notes) value["notes"].append(note);
        value["keywords"] = Json::Value(Json::arrayValue);
        for (const std::string& keyword : sheet->keywords) value["keywords"].append(keyword);
        value["changeToken"] = std::to_string(sheet->changeToken);
        return {true, {{"sheet", Compact(value)}}, "", ""};
    }
    if (action == "new-group" || action == "new-sheet") {
        const bool group = action == "new-group";
        Item* parent = live(request.param(group ? "parent" : "group"), true);
        // The index is required, but one past the end is accepted and appends.
        const std::optional<int> index = ParseIndex(request.param("index"));
        if (parent == nullptr || !index) return fail("2", "No such group");
        Item made;
        made.id = newId(group);
        made.group = group;
        made.parent = parent->id;
        if (group) {
            made.title = request.param("name").value_or("");
            InsertAt(parent->containers, made.id, *index);
        } else {
            made.text = request.param("text").value_or("");
            // The title is the first line of the text, or the whole text when it has no line
            // break.
            made.title = made.text.substr(0, made.text.find('\n'));
            InsertAt(parent->sheets, made.id, *index);
        }
        touch(parent->id);
        // Copied first, since made is moved from on the next line and the answer still needs the
        // id.
        const std::string id = made.id;
        items_[id] = std::move(made);
        return {true, {{"targetId", id}}, "", ""};
    }
    if (action == "move") {
        const auto id = request.param("id");
        Item* target = live(request.param("targetGroup"), true);
        const std::optional<int> index = ParseIndex(request.param("index"));
        if (!id || !items_.count(*id) || isInTrash(*id) || target == nullptr || !index) return fail("2", "Bad move");
        // Walks up from the target and refuses when it meets the item, the target itself included.
        // Otherwise the group would become its own ancestor, and the walks through the tree would
        // never end.
        for (const Item* at = target; at != nullptr; at = at->parent.empty() ? nullptr : find(at->parent)) {
            if (at->id == *id) return fail("2", "A group cannot go into itself");
        }
        // Has to come before the parent is changed, since detach() finds the old list through it.
        // The index therefore counts places without the moved item: in a, b, c, moving a to 2
        // gives b, c, a. A move within one group touches that group twice.
        detach(*id);
        Item& moved = items_.at(*id);
        moved.parent = target->id;
        InsertAt(moved.group ? target->containers : target->sheets, *id, *index);
        touch(target->id);
        touch(*id);
        return {true, {}, "", ""};
    }
    if (action == "trash") {
        const auto id = request.param("id");
        if (!id || !items_.count(*id)) return fail("2", "Item not found");
        // Trashing something already in the trash, or inside a trashed group, succeeds and changes
        // nothing. The record stays in items_, so find() still reaches it.
        if (!isInTrash(*id)) {
            detach(*id);
            items_.at(*id).inTrash = true;
        }
        return {true, {}, "", ""};
    }
    if (action == "set-group-title" || action == "set-sheet-title") {
        const bool group = action == "set-group-title";
        Item* node = live(request.param(group ? "group" : "sheet"), group);
        const auto title = request.param("title");
        if (node == nullptr || !title) return fail("2", "Item not found");
        // Only the title changes; a sheet's text keeps its first line as it was. A sheet request
        // without a type leaves titleType empty.
        node->title = *title;
        if (!group) node->titleType = request.param("type").value_or("");
        touch(node->id);
        return {true, {}, "", ""};
    }
    if (action == "update-note" || action == "attach-note") {
        Item* sheet = live(request.param("id"), false);
        const auto text = request.param("text");
        if (sheet == nullptr || !text) return fail("2", "Sheet not found");
        if (action == "attach-note") {
            sheet->notes.push_back(*text);
        } else {
            const std::optional<int> index = ParseIndex(request.param("index"));
            // Indexes count from zero and are not clamped here: with two notes, 0 and 1 can be
            // updated and 2 is refused. New notes come only through "attach-note", at the end.
            if (!index || static_cast<std::size_t>(*index) >= sheet->notes.size()) return fail("2", "No such note");
            sheet->notes[static_cast<std::size_t>(*index)] = *text;
        }
        touch(sheet->id);
        return {true, {}, "", ""};
    }
    if (action == "attach-keywords" || action == "remove-keywords") {
        const auto id = request.param("id");
        const auto keywords = request.param("keywords");
        if (!id || !items_.count(*id) || isInTrash(*id) || !keywords) return fail("2", "Item not found");
        Item& node = items_.at(*id);
        // Works on groups and sheets alike. Attaching does not look for duplicates, and removing
        // takes out one occurrence for each keyword named; a keyword that is not there is skipped
        // and the request still succeeds.
        for (const std::string& keyword : SplitCommas(*keywords)) {
            if (action == "attach-keywords") {
                node.keywords.push_back(keyword);
            } else if (auto found = std::find(node.keywords.begin(), node.keywords.end(), keyword);
                       found != node.keywords.end()) {
                node.keywords.erase(found);
            }
        }
        touch(*id);
        return {true, {}, "", ""};
    }
    // Reached only with silent mode and a valid token, so an unknown action without them gets
    // error 5 or 4 instead.
    return fail("7", "Unknown action");
}

// --- the in-process road ----------------------------------------------------------------

void SimulatedUlyssesWorkspace::openUri(const std::string& uri, Completion completion) {
    const bool ours = uri.compare(0, 8, "ulysses:") == 0;
    // Other schemes count as launched, and only our own scheme without the app installed fails. A
    // request the peer leaves unanswered was launched all the same.
    const bool launched = !ours || installed_;
    if (ours && installed_) {
        if (std::optional<std::string> answer = peer_.answer(uri)) {
            if (hold_) {
                held_.push_back(*answer);
            } else {
                // Straight back, inside the open call: the bridge must cope.
                OVBRGXCallbackUrlDelegateBridge::receiveResponse(*answer);
            }
        }
    } else if (!ours) {
        otherUris_.push_back(uri);
    }
    if (completion) {
        // Posted rather than called, so the caller gets its completion only after openUri has
        // returned. An answer that is not held has reached the bridge before then.
        kit::MainQueue::shared()->post([completion = std::move(completion), launched] {
            completion(launched, launched ? "" : "Operation not supported");
        });
    }
}

// Reports success through the main queue without looking at the path.
void SimulatedUlyssesWorkspace::openFile(const std::string&, Completion completion) {
    if (completion) {
        kit::MainQueue::shared()->post([completion = std::move(completion)] { completion(true, ""); });
    }
}

bool SimulatedUlyssesWorkspace::hasHandlerForScheme(const std::string& scheme) const {
    return installed_ && (scheme == "ulysses" || scheme == "ULYSSES");
}

std::size_t SimulatedUlyssesWorkspace::flush() {
    std::vector<std::string> answers;
    // Emptied before delivery, because a response may lead to a new request whose answer is held
    // in turn. That one waits for the next flush and is not in the returned count.
    answers.swap(held_);
    for (const std::string& answer : answers) {
        OVBRGXCallbackUrlDelegateBridge::receiveResponse(answer);
    }
    return answers.size();
}

}  // namespace ostrel::test

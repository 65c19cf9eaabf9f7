#pragma once
// The program launched on the headless kit with its welcome window, plus the
// page's side: announcing itself, pushing, and what the window sent it.
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "AppFixture.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "kit/headless/HeadlessFileWatcher.h"

namespace app_test {

struct SentMessage {
    std::string name;
    std::string data;  // as sent (often Base64)
    bool operator==(const SentMessage&) const = default;
};

class PageFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        previousWatcher_ = kit::FileWatcher::install(watcher_);
        if (!launches_) return;
        Launch();
        welcome_ = document(0);
    }
    void TearDown() override {
        AppFixture::TearDown();
        kit::FileWatcher::install(previousWatcher_);
    }

    std::string WriteDocument(const std::string& name, const std::string& json) {
        const std::string path = temp_.file(name);
        WriteWholeFile(path, VeradureDocument(json));
        return path;
    }

    // Opens the file as the user would; the document that took it (the
    // welcome window first), none when it failed.
    std::shared_ptr<MacDocument> Open(const std::string& path) {
        std::shared_ptr<MacDocument> opened;
        controller().openDocumentWithContentsOfURL(path, true, [&](std::shared_ptr<kit::Document> d, bool, auto) {
            opened = std::dynamic_pointer_cast<MacDocument>(d);
        });
        queue_->runUntilIdle();
        return opened;
    }

    void Post(MacDocument& document, Json::Value message, const std::string& name) {
        message["msg"] = "nativeBroadcast:" + name;
        viewOf(document)->postScriptMessage("nativeCommsBroadcast", JsonWriteCompact(message));
    }
    void Announce(MacDocument& document) { Post(document, Json::Value(Json::objectValue), "INITIALIZED"); }
    void Push(MacDocument& document, const std::string& json, const std::string& actionType = "edit") {
        Json::Value message(Json::objectValue);
        message["json"] = json;
        message["actionType"] = actionType;
        Post(document, message, "PUSH_DATA_TO_NATIVE");
    }

    // Every message the window has sent its page so far, oldest first.
    static std::vector<SentMessage> Sent(const MacDocument& document) {
        std::vector<SentMessage> sent;
        constexpr std::string_view head = "window.nativeCommsReceiver(";
        for (const std::string& script : viewOf(document)->evaluatedScripts()) {
            if (script.rfind(head, 0) != 0 || script.size() < head.size() + 2) continue;
            const std::string arguments = script.substr(head.size(), script.size() - head.size() - 2);
            const std::optional<Json::Value> list = JsonParse("[" + arguments + "]");
            if (list && list->size() == 3) sent.push_back({(*list)[0].asString(), (*list)[1].asString()});
        }
        return sent;
    }
    static std::vector<std::string> SentNames(const MacDocument& document) {
        std::vector<std::string> names;
        for (const SentMessage& message : Sent(document)) names.push_back(message.name);
        return names;
    }
    static void ForgetSent(const MacDocument& document) { viewOf(document)->clearEvaluatedScripts(); }
    // The decoded data of the last message of that name; none when none was sent.
    static std::optional<std::string> LastData(const MacDocument& document, const std::string& name) {
        std::optional<std::string> data;
        for (const SentMessage& message : Sent(document)) {
            if (message.name == name) data = Base64DecodeString(message.data);
        }
        return data;
    }

    // The veradure JSON of the archive file at path, read with a bridge of its own.
    std::string JsonOfFile(const std::string& path) {
        const std::string folder = temp_.file("read-" + std::to_string(++reads_));
        std::filesystem::create_directories(folder);
        VeradureArchiverBridge reader(folder);
        if (!reader.loadArchive(path)) return "(no archive)";
        return reader.readVeradureJson().value_or("(no json)");
    }

    std::string SpecialBackupFolder() const { return temp_.file("data") + "/ostrel-sendral/SpecialBackup"; }
    std::vector<std::string> SpecialBackups() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(SpecialBackupFolder(), ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<kit::AlertRequest> PendingAlerts() const {
        std::vector<kit::AlertRequest> alerts;
        for (const auto& pending : dialogs_->pending()) {
            if (const auto* alert = std::get_if<kit::AlertRequest>(&pending.request)) alerts.push_back(*alert);
        }
        return alerts;
    }

    // Lets a due autosave start, then runs the main queue until the
    // document's write has come back.
    bool WaitForSave(MacDocument& document) {
        queue_->advance(kit::Document::kAutosaveDelay);
        return queue_->runUntil([&] { return !document.isWriting() && !document.hasPendingAutosave(); },
                                std::chrono::seconds(20));
    }

    std::shared_ptr<kit::HeadlessFileWatcher> watcher_ = std::make_shared<kit::HeadlessFileWatcher>();
    std::shared_ptr<MacDocument> welcome_;
    // Cleared by fixtures whose windows are made without the program.
    bool launches_ = true;

private:
    std::shared_ptr<kit::FileWatcher> previousWatcher_;
    int reads_ = 0;
};

}  // namespace app_test

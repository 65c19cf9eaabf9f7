// Ulysses answers and page representations of any shape, through both
// engines: conversion, merging, sheet reads and the diff must never throw or
// crash, whatever the JSON holds. The text also goes to the x-callback-url
// client as an answer URL.
#include <cstdint>
#include <memory>
#include <string>

#include "Sync/Ulysses/OVLegacyUlyssesManager.h"
#include "Sync/Ulysses/OVUlyssesManager.h"
#include "Util/JsonUtils.h"
#include "kit/Workspace.h"
#include "kit/headless/Backends.h"

namespace {

// Each input goes through a fresh engine of both kinds and then twice to the global callback
// delegate. Setup installs headless backends and this workspace, whose open calls do nothing and
// drop their completion, so a URL an engine opens leads nowhere. The harness plays the other side
// itself by calling the response handlers directly.
class SilentWorkspace : public kit::Workspace {
public:
    void openUri(const std::string&, Completion) override {}
    void openFile(const std::string&, Completion) override {}
    bool hasHandlerForScheme(const std::string&) const override { return true; }
    bool fileIsOfContentType(const std::string&, const std::vector<std::string>&) const override { return false; }
};

// A well-formed answer for root M that names sheet S and group G, the identifiers used by the
// sheet responses and by UpdateProject below.
const char* const kFolder =
    "{\"identifier\": \"M\", \"hasLifetimeIdentifier\": true, \"type\": \"group\", \"title\": \"Novel\","
    " \"sheets\": [{\"identifier\": \"S\", \"hasLifetimeIdentifier\": true, \"type\": \"sheet\", \"title\": \"T\","
    " \"changeToken\": \"1\"}], \"containers\": [{\"identifier\": \"G\", \"hasLifetimeIdentifier\": true,"
    " \"type\": \"group\", \"title\": \"Part\"}]}";

template <class Engine>
void Exercise(const std::string& text) {
    Engine engine;
    engine.SetRootFolders("M,X");
    // Text that is not JSON skips only the direct conversion; the response handlers below still
    // receive it raw.
    if (std::optional<Json::Value> parsed = JsonParse(text)) {
        engine.ConvertTree(*parsed, true);
        engine.ConvertTree(*parsed, false);
    }
    engine.OnGetItemResponse("M", true, {{"item", kFolder}});
    engine.OnGetItemResponse("X", true, {{"item", text}});
    engine.OnReadSheetResponse("S", true, {{"sheet", text}});
    // G is a group in the fixed folder, so this is a sheet answer for something that is not a
    // sheet.
    engine.OnReadSheetResponse("G", true, {{"sheet", text}});
    engine.SetCompletionHandler([](const std::string&) {});
    engine.UpdateProject("M", text, "S,");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A function-local static, so this runs once per process, before the first input is used.
    static const bool ready = [] {
        kit::headless::InstallBackends();
        kit::Workspace::install(std::make_shared<SilentWorkspace>());
        OVUlyssesManager current;
        current.OnVersionResponse(true, {{"apiVersion", "2"}});
        OVLegacyUlyssesManager legacy;
        legacy.OnVersionResponse(true, {{"apiVersion", "2"}});
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Exercise<OVUlyssesManager>(text);
    Exercise<OVLegacyUlyssesManager>(text);
    gXCallbackUrlDelegate->ReceiveResponse(text);
    // With the prefix, an input such as "1/success" arrives as a complete callback address instead
    // of text without a scheme.
    gXCallbackUrlDelegate->ReceiveResponse("marrowvale://x-callback-url/" + text);
    return 0;
}

/*
 * Gives every operation of the message bridge's delegate interface an empty body, so that a
 * benchmark can derive from it, override the one message it measures and let the others pass
 * without effect.
 */
#pragma once
// A window of the message bridge that does nothing with any message; the
// benchmarks override the operations they measure.
#include "WebBridge/ScriptMessageHandlerDelegate.h"

namespace bench {

// Deriving classes should mark their versions with override, so that a changed signature in the
// interface fails to compile instead of leaving the empty body in use.
class NullScriptMessageDelegate : public ScriptMessageHandlerDelegate {
public:
    void webAppIsInitialized() override {}
    void webAppFileCreated() override {}
    void webAppPushedData(const Json::Value&) override {}
    void webAppMajorDataError() override {}
    void webAppPushedSyncConfig(const Json::Value&) override {}
    void webAppSaveCustomTemplateData(const Text&, const Text&) override {}
    void webAppRequestCustomTemplateData(const Text&) override {}
    void webAppRequestCustomTemplateIndex() override {}
    void webAppImportCustomTemplate() override {}
    void webAppExportCustomTemplate(const Text&) override {}
    void webAppDeleteCustomTemplate(const Text&) override {}
    void webAppOpenExampleVeradure(const std::string&, bool) override {}
    void webAppSampleLoaded() override {}
    void webAppUpdateExternalRep(const Text&, const Text&, const Text&, const Text&) override {}
    void webAppBrowseToAddImageWithAttachmentId(const Text&) override {}
    void webAppBrowseToAddAttachmentWithAttachmentId(const Text&) override {}
    void webAppBrowseToAddLink() override {}
    void webAppBrowseToAddImageLink() override {}
    void webAppOpenExternalLinkAtPath(const Text&) override {}
    void webAppOpenAttachmentWithId(const Text&) override {}
    void webAppConvertPathsToRelative(const Text&) override {}
    void webAppConvertPathsToAbsolute(const Text&) override {}
    void webAppPrintPdfData(const std::optional<Bytes>&, const std::optional<Json::Value>&) override {}
    // The completion is dropped without being called, so a caller that waits for an image gets no
    // answer unless this is overridden.
    void webAppRequestImage(const std::string&, ImageCompletion) override {}
    void webAppCut() override {}
    // The bridge round trip in DesktopBench.cpp overrides this one to count messages and send the
    // replies.
    void webAppCopy() override {}
    void webAppPaste() override {}
};

}  // namespace bench

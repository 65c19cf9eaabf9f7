#pragma once
// The backends of the kit's process-wide services, each in a file of its own
// (WorkspaceBackend.cpp, RecentDocumentsBackend.cpp, DialogsBackend.cpp,
// PasteboardBackend.cpp); installed by InstallBackends.
#include "kit/Dialogs.h"
#include "kit/Pasteboard.h"
#include "kit/RecentDocuments.h"
#include "kit/Workspace.h"

namespace kit::gtk {

class WorkspaceBackend : public Workspace {
public:
    void openUri(const std::string& uri, Completion completion) override;
    void openFile(const std::string& path, Completion completion) override;
    bool hasHandlerForScheme(const std::string& scheme) const override;
};

// Items of the user's recently-used list that name this program.
class RecentDocumentsBackend : public RecentDocuments {
public:
    RecentDocumentsBackend(std::string applicationName, std::string applicationExec)
        : applicationName_(std::move(applicationName)), applicationExec_(std::move(applicationExec)) {}
    void add(const std::string& path, const std::string& mimeType) override;
    std::vector<std::string> paths() const override;
    void clear() override;

private:
    std::string applicationName_;
    std::string applicationExec_;
};

class DialogsBackend : public Dialogs {
public:
    void runAlert(const std::shared_ptr<Window>& parent, const AlertRequest& request,
                  AlertCompletion completion) override;
    void runOpenPanel(const std::shared_ptr<Window>& parent, const OpenPanelRequest& request,
                      OpenCompletion completion) override;
    void runSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                      SaveCompletion completion) override;
};

class PasteboardBackend : public Pasteboard {
public:
    void setString(const std::string& text) override;
    void readString(ReadCompletion completion) override;
};

}  // namespace kit::gtk

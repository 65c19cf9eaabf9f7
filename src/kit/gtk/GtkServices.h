#pragma once
// The backends of the kit's process-wide services, each in a file of its own
// (WorkspaceBackend.cpp, RecentDocumentsBackend.cpp, DialogsBackend.cpp,
// PasteboardBackend.cpp, PrinterBackend.cpp); installed by InstallBackends.
#include <optional>

#include "kit/Dialogs.h"
#include "kit/Pasteboard.h"
#include "kit/Printer.h"
#include "kit/RecentDocuments.h"
#include "kit/Workspace.h"

namespace kit::gtk {

class WorkspaceBackend : public Workspace {
public:
    void openUri(const std::string& uri, Completion completion) override;
    void openFile(const std::string& path, Completion completion) override;
    bool hasHandlerForScheme(const std::string& scheme) const override;
    bool fileIsOfContentType(const std::string& path, const std::vector<std::string>& types) const override;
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

protected:
    void showSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                       SaveCompletion completion) override;
};

class PasteboardBackend : public Pasteboard {
public:
    void setString(const std::string& text) override;
    void readString(ReadCompletion completion) override;
};

// GtkPrintOperation drawing the PDF's pages with poppler. Without an export
// path each job shows the print dialog; with one (tests: no print server
// is needed) it writes the pages into that PDF file instead.
class PrinterBackend : public Printer {
public:
    explicit PrinterBackend(std::optional<std::string> exportPath = std::nullopt);
    void printPdf(const std::shared_ptr<Window>& parent, std::vector<std::uint8_t> pdf, const PrintInfo& info,
                  Completion completion) override;

    struct State;

private:
    std::optional<std::string> exportPath_;
    // The printer and its options chosen in the last dialog, for the next job.
    std::shared_ptr<State> state_;
};

}  // namespace kit::gtk

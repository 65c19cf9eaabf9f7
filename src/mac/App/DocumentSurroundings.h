#pragma once
// What a document window uses of the program around it, handed to it when it
// is made (the document controller passes its own). The program's is the
// application delegate's; tests make their own, so that a window can be
// built and driven without the delegate.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AutoBackupManagerBridge;
class MacAppServices;
class MacDocument;
class TemplateManagerBridge;

class DocumentSurroundings {
public:
    virtual ~DocumentSurroundings() = default;

    // The shell's services: the preference manager, the local data server
    // and its address, the update services.
    virtual MacAppServices& services() = 0;
    // The bridges of the backups and the custom templates; none before the
    // launch has made them.
    virtual AutoBackupManagerBridge* backupManager() = 0;
    virtual TemplateManagerBridge* templateManager() = 0;

    // The windows open now, this one among them.
    virtual std::vector<std::shared_ptr<MacDocument>> openDocuments() = 0;
    // A window has closed: the last one brings the welcome window back.
    virtual void documentDidClose(bool wasWelcomeScreen) = 0;

    // The web application's archives (editor and reader) and the folder of
    // the fonts it is served.
    virtual std::string editingBundleUrl() = 0;
    virtual std::string readonlyBundleUrl() = 0;
    virtual std::string fontsFolder() = 0;

    // The welcome page's data, and an example extracted for opening (none
    // when the name is not one of the examples or the extraction failed).
    virtual std::string allWelcomeData() = 0;
    virtual std::optional<std::string> extractExampleFileWithName(const std::string& name) = 0;

    // The application menus that follow the preferences (text size, the
    // inspector's setting), for the window that became the main one.
    virtual void updateApplicationMenus() = 0;
};

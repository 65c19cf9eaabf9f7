#pragma once
// The application's document controller. It adds one thing to the default
// behaviour: the welcome window. A window without a file (a MacDocument
// whose isFileSelected is false) shows the welcome page; opening a file
// while one exists reads the file into that window instead of opening
// another, and File > New brings it forward.
//
// Each document it makes is handed the controller's surroundings.
#include <memory>
#include <string>
#include <vector>

#include "kit/DocumentController.h"

class DocumentSurroundings;
class MacDocument;

class MacDocumentController : public kit::DocumentController {
public:
    // Registers the document types the program reads.
    explicit MacDocumentController(std::weak_ptr<DocumentSurroundings> surroundings);

    // What every document made here is handed.
    const std::weak_ptr<DocumentSurroundings>& documentSurroundings() const { return surroundings_; }

    std::string defaultType() const override;
    std::shared_ptr<MacDocument> existingWelcomeScreenDocument() const;
    // An untitled document when none is open; true when one was made.
    bool createWelcomeScreenIfNoWindowsPresent();
    // A document has closed. When it was the last one and not a welcome
    // window, a welcome window comes up; the last welcome window closing
    // lets the application end.
    void documentDidClose(bool wasWelcomeScreen);
    void newDocument() override;
    void openDocumentWithContentsOfURL(const std::string& path, bool display, OpenCompletion completion) override;
    std::vector<std::string> documentIdentifiers() const;
    std::shared_ptr<MacDocument> documentWithIdentifier(const std::string& identifier) const;
    bool canCloseAllDocuments() const;

protected:
    std::shared_ptr<kit::Document> makeDocumentOfType(const std::string& type) override;
    // With no window shown yet (a file named at launch), the welcome window
    // the launch would show comes up now, and the error shows above it.
    std::shared_ptr<kit::Window> windowForOpenError() override;

private:
    std::weak_ptr<DocumentSurroundings> surroundings_;
};

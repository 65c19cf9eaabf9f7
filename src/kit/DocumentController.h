#pragma once
// The application's documents: the list of open ones in order, the types
// the program reads (chosen by a file's extension), the default ways to open
// a file or an untitled document, and the recent-documents list. The program
// derives its controller from this class and makes its own documents.
//
// The first controller made in the process is the shared one, until it goes.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Document.h"

namespace kit {

struct DocumentType {
    std::string identifier;               // "com.example.archive"
    std::vector<std::string> extensions;  // without dots, compared without regard to case
    std::string mimeType;                 // for the desktop's recent list and file filters
    bool writable = false;                // the default type is the first writable one
};

class DocumentController {
public:
    // The document opened (none on failure), whether it was open already, and
    // the error of a failure.
    using OpenCompletion =
        std::function<void(std::shared_ptr<Document> document, bool alreadyOpen, std::optional<DocumentError> error)>;

    DocumentController();
    virtual ~DocumentController();
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    static DocumentController* sharedDocumentController();

    void registerDocumentType(DocumentType type);
    const std::vector<DocumentType>& documentTypes() const { return types_; }
    // The type whose extensions hold the path's extension; none when no
    // registered type reads it.
    std::optional<std::string> typeForContentsOfURL(const std::string& path) const;
    const DocumentType* documentType(const std::string& identifier) const;
    virtual std::string defaultType() const;

    const std::vector<std::shared_ptr<Document>>& documents() const { return documents_; }
    void addDocument(std::shared_ptr<Document> document);
    void removeDocument(const Document& document);
    // The open document whose file is the path's file: both paths are made
    // canonical (links and "." / ".." resolved) before they are compared.
    std::shared_ptr<Document> documentForURL(const std::string& path) const;

    // Brings the document open for the path forward, or makes a document of
    // the file's type, reads the file into it (an error is shown on
    // windowForOpenError()), adds it, shows its windows and notes the file
    // as recent.
    virtual void openDocumentWithContentsOfURL(const std::string& path, bool display, OpenCompletion completion);
    // A new untitled document of the default type, added and (with display)
    // shown; none when none could be made.
    virtual std::shared_ptr<Document> openUntitledDocumentAndDisplay(bool display, DocumentError* error);
    // A new untitled document with the content of the file at path (read as
    // the type, then made untitled), counted as changed, added and shown:
    // Duplicate. None when the file cannot be read (the error is shown).
    std::shared_ptr<Document> openDuplicateOfDocumentAtURL(const std::string& path, const std::string& type);
    // File > New.
    virtual void newDocument();
    // File > Open...: the open panel, then each chosen file.
    virtual void openDocument();

    // Recent documents, most recent first, files of the registered types only.
    void noteNewRecentDocumentURL(const std::string& path);
    std::vector<std::string> recentDocumentURLs() const;
    void clearRecentDocuments();

    // The recent-documents menu: the submenu of the main menu that holds the
    // item sending "clearRecentDocuments:" lists the most recent documents
    // (items sending "openRecentDocument:" with their place as the tag), then
    // a separator and that item. Refilled whenever this controller changes
    // the list, and at launch.
    static constexpr std::size_t kRecentDocumentsMenuLimit = 10;
    void updateRecentDocumentsMenu();
    // The document of the recent menu's item with that tag, opened and shown.
    void openRecentDocument(long tag);
    bool hasRecentDocumentsInMenu() const { return !recentMenuPaths_.empty(); }

    // Before the program ends: each document in turn saves its changes or
    // asks about them (canCloseDocument); completion(false) as soon as the
    // user cancels one, completion(true) when all may go.
    void reviewUnsavedDocuments(std::function<void(bool mayEnd)> completion);
    // As the program ends: every document's running and due writes finish.
    void flushForTermination();

    // Tells the user of an error, in a dialog on window (none: on its own).
    static void presentError(const DocumentError& error, const std::shared_ptr<Window>& window);

protected:
    // A new, empty document of the type (the program's own class).
    virtual std::shared_ptr<Document> makeDocumentOfType(const std::string& type) = 0;
    // The window an error of opening is shown on: the one the user looks at
    // (the main window, else the newest shown); none shows it on its own.
    virtual std::shared_ptr<Window> windowForOpenError();

private:
    std::vector<DocumentType> types_;
    std::vector<std::shared_ptr<Document>> documents_;
    int untitledCount_ = 0;
    // What the recent menu's items open, by tag.
    std::vector<std::string> recentMenuPaths_;
};

// The path with links, "." and ".." resolved; for a path that does not exist
// (yet), its absolute form with "." and ".." resolved.
std::string CanonicalPath(const std::string& path);

}  // namespace kit

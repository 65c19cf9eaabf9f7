/*
 * Turns paths, menu commands and menu tags into open documents and keeps the list of them. A path
 * is first matched against the documents already open; failing that, its extension picks a
 * registered type, the derived class makes an object of it, and the object joins the list once its
 * file has been read. Types must be registered before files are opened, and their order decides
 * both ties and the default type. An opened file goes to the shared recent list, from which the
 * menu is rebuilt together with the paths its tags index. The review and the flush before the end
 * work on copies of the document list.
 */
#include "kit/DocumentController.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "kit/Application.h"
#include "kit/Dialogs.h"
#include "kit/Log.h"
#include "kit/RecentDocuments.h"
#include "kit/Window.h"

namespace kit {

namespace {

// Returns a reference to the pointer itself, so that the constructor and the destructor can assign
// it. As a local static it exists from the first call on, whatever order other statics are set up
// in.
DocumentController*& SharedController() {
    static DocumentController* shared = nullptr;
    return shared;
}

std::string ExtensionOf(const std::string& path) {
    const std::string_view name = SplitFilePath(path).name;
    const std::size_t dot = name.rfind('.');
    // "Plan.TXT" gives "txt" and "a.tar.gz" gives "gz". A name without a dot, one whose only dot
    // comes first (".profile") and one that ends in a dot ("plan.") have no extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return {};
    }
    return ToLower(std::string(name.substr(dot + 1)));
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    // Succeeds only for a path that exists, since links are followed on the disk. The overload
    // with an error code reports a failure there instead of throwing.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (!ec) return canonical.string();
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // Here ec speaks of absolute() alone, which clears it on success. The rest is done on the
    // text: "/a/./b/../c.txt" becomes "/a/c.txt", and links stay unresolved.
    return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

DocumentController::DocumentController() {
    // A later controller leaves the place alone while it is taken.
    if (SharedController() == nullptr) SharedController() = this;
}

DocumentController::~DocumentController() {
    // Only the holder gives the place up. Another controller still alive does not move into it;
    // the next one constructed does.
    if (SharedController() == this) SharedController() = nullptr;
}

DocumentController* DocumentController::sharedDocumentController() { return SharedController(); }

void DocumentController::registerDocumentType(DocumentType type) {
    // Lower case here matches the lower case of ExtensionOf, so the lookup can compare the strings
    // directly.
    for (std::string& extension : type.extensions) extension = ToLower(extension);
    // Growing the vector may move its elements, so a pointer from documentType() holds only until
    // the next registration.
    types_.push_back(std::move(type));
}

std::optional<std::string> DocumentController::typeForContentsOfURL(const std::string& path) const {
    const std::string extension = ExtensionOf(path);
    if (extension.empty()) return std::nullopt;
    for (const DocumentType& type : types_) {
        // With two types that share an extension, the one registered first wins.
        if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end()) {
            return type.identifier;
        }
    }
    return std::nullopt;
}

const DocumentType* DocumentController::documentType(const std::string& identifier) const {
    for (const DocumentType& type : types_) {
        if (type.identifier == identifier) return &type;
    }
    return nullptr;
}

std::string DocumentController::defaultType() const {
    for (const DocumentType& type : types_) {
        if (type.writable) return type.identifier;
    }
    // Without a writable type the first registered one serves, and with no types at all the result
    // is empty, so callers must expect an identifier that names nothing.
    return types_.empty() ? std::string() : types_.front().identifier;
}

void DocumentController::addDocument(std::shared_ptr<Document> document) {
    // Null and a document already listed are ignored, so adding twice keeps one entry in its first
    // place.
    if (!document || std::find(documents_.begin(), documents_.end(), document) != documents_.end()) return;
    documents_.push_back(std::move(document));
}

void DocumentController::removeDocument(const Document& document) {
    // Documents are matched by address. The list may hold the last reference, so a caller that
    // goes on using the document needs a reference of its own.
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                    [&](const std::shared_ptr<Document>& d) { return d.get() == &document; }),
                     documents_.end());
}

std::shared_ptr<Document> DocumentController::documentForURL(const std::string& path) const {
    const std::string wanted = CanonicalPath(path);
    for (const auto& document : documents_) {
        // An untitled document has no file and cannot match. Both sides are resolved afresh on
        // each call, so a link changed since the opening is taken into account.
        if (document->fileURL() && CanonicalPath(*document->fileURL()) == wanted) return document;
    }
    return nullptr;
}

void DocumentController::openDocumentWithContentsOfURL(const std::string& path, bool display,
                                                       OpenCompletion completion) {
    // A second document for the same file would let two sets of changes overwrite each other. The
    // one already open is handed back with alreadyOpen true, and nothing is read again.
    if (auto open = documentForURL(path)) {
        if (display) open->showWindows();
        if (completion) completion(open, true, std::nullopt);
        return;
    }
    DocumentError error;
    const std::string canonical = CanonicalPath(path);
    const std::optional<std::string> type = typeForContentsOfURL(path);
    std::shared_ptr<Document> document = type ? makeDocumentOfType(*type) : nullptr;
    bool read = false;
    if (!type) {
        error = {"OstrelSendral", 0, "The file cannot be opened.", "It is not of a kind this program reads."};
    } else if (document) {
        document->setFileURL(canonical);
        document->setFileType(*type);
        // The date is taken before the reading. Should another program write the file meanwhile,
        // the noted date is the older one, and the check in saveInPlaceNow sees the difference.
        document->setFileModificationDate(FileModificationDate(path));
        read = document->readFromURL(path, *type, &error);
    }
    // At this point the document is in no list and has no windows, so a failure leaves nothing to
    // undo.
    if (!read) {
        Log("DocumentController: a file could not be opened: " + error.description);
        presentError(error, windowForOpenError());
        if (completion) completion(nullptr, false, error);
        return;
    }
    addDocument(document);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    // The resolved path is noted, so that a file reached through a link and directly has one
    // spelling in the recent list. This happens without display too.
    noteNewRecentDocumentURL(canonical);
    if (completion) completion(document, false, std::nullopt);
}

std::shared_ptr<Document> DocumentController::openUntitledDocumentAndDisplay(bool display, DocumentError* error) {
    std::shared_ptr<Document> document = makeDocumentOfType(defaultType());
    if (!document) {
        if (error) *error = {"OstrelSendral", 0, "A new document could not be made.", ""};
        return nullptr;
    }
    document->setFileType(defaultType());
    // Raised only once a document exists, so a failed attempt uses up no number. The first
    // untitled document gets 1, and duplicates draw from the same counter.
    document->setUntitledNumber(++untitledCount_);
    addDocument(document);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

std::shared_ptr<Document> DocumentController::openDuplicateOfDocumentAtURL(const std::string& path,
                                                                        const std::string& type) {
    std::shared_ptr<Document> document = makeDocumentOfType(type);
    if (!document) return nullptr;
    // The document carries the file's path and date only while it reads; both are taken away again
    // below.
    document->setFileURL(path);
    document->setFileType(type);
    document->setFileModificationDate(FileModificationDate(path));
    DocumentError error;
    if (!document->readFromURL(path, type, &error)) {
        presentError(error, windowForOpenError());
        return nullptr;
    }
    // From here on the document has no file. duplicateDocument removes the one just read as soon
    // as this returns, and a later save must ask for a place.
    document->setFileURL(std::nullopt);
    document->setFileModificationDate(std::nullopt);
    document->setUntitledNumber(++untitledCount_);
    // The content exists in no lasting file yet, so one change is counted to make the document
    // edited.
    document->updateChangeCount(ChangeType::Done);
    addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    return document;
}

std::shared_ptr<Window> DocumentController::windowForOpenError() {
    const std::shared_ptr<Application> application = Application::shared();
    if (std::shared_ptr<Window> main = application->mainWindow(); main && main->isVisible()) return main;
    const std::vector<std::shared_ptr<Window>> windows = application->windows();
    // Walked from the back, so that of several visible windows the last in the list is chosen.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        if ((*window)->isVisible()) return *window;
    }
    return nullptr;
}

void DocumentController::newDocument() { openUntitledDocumentAndDisplay(true, nullptr); }

void DocumentController::openDocument() {
    OpenPanelRequest request;
    request.title = "Open";
    request.allowsMultipleSelection = true;
    // The extensions of all types go into one filter, those of read-only types included.
    for (const DocumentType& type : types_) {
        request.allowedExtensions.insert(request.allowedExtensions.end(), type.extensions.begin(),
                                         type.extensions.end());
    }
    // The callback holds this as a plain pointer, so the controller has to live until the panel
    // has answered. A file that fails shows its error, and the loop goes on with the next.
    Dialogs::shared()->runOpenPanel(nullptr, request, [this](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) openDocumentWithContentsOfURL(path, true, nullptr);
    });
}

void DocumentController::noteNewRecentDocumentURL(const std::string& path) {
    const std::optional<std::string> type = typeForContentsOfURL(path);
    if (!type) return;
    const DocumentType* known = documentType(*type);
    RecentDocuments::shared()->add(path, known ? known->mimeType : std::string());
    updateRecentDocumentsMenu();
}

std::vector<std::string> DocumentController::recentDocumentURLs() const {
    std::vector<std::string> paths;
    for (const std::string& path : RecentDocuments::shared()->paths()) {
        // The shared list may hold paths that no registered type reads. They are left out here but
        // stay in that list.
        if (typeForContentsOfURL(path)) paths.push_back(path);
    }
    return paths;
}

void DocumentController::clearRecentDocuments() {
    RecentDocuments::shared()->clear();
    updateRecentDocumentsMenu();
}

namespace {

// The item that sends the action, anywhere in the main menu; none without one.
std::shared_ptr<MenuItem> MainMenuItemWithAction(const std::string& action) {
    const std::shared_ptr<Menu>& main = Application::shared()->mainMenu();
    std::shared_ptr<MenuItem> found;
    if (main) {
        main->forEachItem([&](const std::shared_ptr<MenuItem>& item) {
            // The walk is not stopped by a match, so the test of found keeps the first one.
            if (!found && item->action() == action) found = item;
        });
    }
    return found;
}

// A recent item's title: the file's name, with its folder's name where
// another item has the same name.
std::string RecentItemTitle(const std::string& path, const std::vector<std::string>& paths) {
    const std::string name = GetFileName(path);
    // The count includes the path itself, hence more than 1. "/a/plan.txt" and "/b/plan.txt" get
    // "a" and "b" added to their titles, while a lone "/c/notes.txt" stays "notes.txt".
    const bool shared = std::count_if(paths.begin(), paths.end(),
                                      [&](const std::string& other) { return GetFileName(other) == name; }) > 1;
    if (!shared) return name;
    const std::string folder = GetFileName(GetDirectoryPath(path));
    if (folder.empty()) return name;
    std::string title = name;
    title += " \u2014 ";
    title += folder;
    return title;
}

}  // namespace

void DocumentController::updateRecentDocumentsMenu() {
    // This item marks the submenu to fill. Without it, as before the main menu is set, there is
    // nothing to do.
    const std::shared_ptr<MenuItem> clear = MainMenuItemWithAction("clearRecentDocuments:");
    Menu* menu = clear ? clear->menu() : nullptr;
    if (menu == nullptr) return;
    std::vector<std::string> paths = recentDocumentURLs();
    // Cut before the titles are made, so a folder is added only for a clash among the items shown.
    if (paths.size() > kRecentDocumentsMenuLimit) paths.resize(kRecentDocumentsMenuLimit);
    std::vector<std::shared_ptr<MenuItem>> items;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        items.push_back(std::make_shared<MenuItem>(RecentItemTitle(paths[i], paths), "openRecentDocument:", static_cast<long>(i)));
    }
    if (!paths.empty()) items.push_back(MenuItem::separator());
    // The same item is put back, not a new one: the next refill finds the submenu through it.
    items.push_back(clear);
    // Moved only after the titles have used the paths. Tag i and entry i come from the same pass,
    // so they must be replaced together.
    recentMenuPaths_ = std::move(paths);
    menu->setItems(std::move(items));
    Application::shared()->validateMenus();
}

void DocumentController::openRecentDocument(long tag) {
    // The sign is tested first, because a negative tag cast to an unsigned type would become a
    // huge index.
    if (tag < 0 || static_cast<std::size_t>(tag) >= recentMenuPaths_.size()) return;
    // A copy: opening refills the menu.
    const std::string path = recentMenuPaths_[static_cast<std::size_t>(tag)];
    openDocumentWithContentsOfURL(path, true, nullptr);
}

namespace {

// Asks one document at a time; the answer's callback calls this again with the next index. Weak
// references let a document close during the review, and it is then passed over. If the second of
// three says no, the third is not asked and completion(false) comes once.
void ReviewFrom(std::vector<std::weak_ptr<Document>> documents, std::size_t index,
                std::function<void(bool)> completion) {
    while (index < documents.size() && documents[index].expired()) ++index;
    if (index >= documents.size()) {
        if (completion) completion(true);
        return;
    }
    auto document = documents[index].lock();
    document->canCloseDocument([documents, index, completion](bool mayClose) {
        if (!mayClose) {
            if (completion) completion(false);
            return;
        }
        ReviewFrom(documents, index + 1, completion);
    });
}

}  // namespace

void DocumentController::reviewUnsavedDocuments(std::function<void(bool mayEnd)> completion) {
    // A snapshot: documents added while the review runs are not asked.
    std::vector<std::weak_ptr<Document>> documents(documents_.begin(), documents_.end());
    ReviewFrom(std::move(documents), 0, std::move(completion));
}

void DocumentController::flushForTermination() {
    // The copy keeps the documents alive and the loop valid even if a save changes the list.
    const std::vector<std::shared_ptr<Document>> documents = documents_;
    for (const auto& document : documents) document->flushPendingSaves();
}

void DocumentController::presentError(const DocumentError& error, const std::shared_ptr<Window>& window) {
    AlertRequest alert;
    alert.style = AlertRequest::Style::Critical;
    alert.messageText = error.description;
    // Errors such as those of WriteError carry the same text in both fields; it is shown once.
    alert.informativeText = error.failureReason == error.description ? std::string() : error.failureReason;
    alert.buttons = {"OK"};
    Dialogs::shared()->runAlert(window, alert, nullptr);
}

}  // namespace kit

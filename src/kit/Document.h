#pragma once
// A document of the application: a file it shows (none while untitled), the
// type it was read as, the file's modification date as last known, and the
// windows it makes. The program's document class derives from it and reads
// files in readFromURL; the shared DocumentController opens, finds and
// closes documents.
//
// Main thread only. (Change counting, autosave, writing and reverting build
// on this class; they are not here yet.)
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class Window;

// A failure to open or read a document, as the user is told of it.
struct DocumentError {
    std::string domain;
    long code = 0;
    std::string description;
    std::string failureReason;
};

class Document : public std::enable_shared_from_this<Document> {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~Document() = default;

    // The absolute path of the document's file; none while untitled.
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    void setFileURL(std::optional<std::string> path) { fileURL_ = std::move(path); }
    // The identifier of the document type (DocumentType::identifier).
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }
    const std::optional<Date>& fileModificationDate() const { return fileModificationDate_; }
    void setFileModificationDate(std::optional<Date> date) { fileModificationDate_ = date; }

    // The file's name without its extension; "Untitled" (then "Untitled 2",
    // ...) while untitled.
    virtual std::string displayName() const;
    void setUntitledNumber(int number) { untitledNumber_ = number; }

    // Reads the file at path as the type; false, with error filled in when
    // given, when it cannot. The document may make itself untitled here.
    virtual bool readFromURL(const std::string& path, const std::string& type, DocumentError* error) = 0;
    // Makes the document's windows (once), then shows them.
    virtual void makeWindowControllers() = 0;
    virtual void showWindows() = 0;
    // The window that sheets and errors of the document belong to.
    virtual std::shared_ptr<Window> windowForSheet() const = 0;
    // Closes the document's windows and takes it out of the shared
    // controller's list. Derived classes tear down, then call this.
    virtual void close();

private:
    std::optional<std::string> fileURL_;
    std::string fileType_;
    std::optional<Date> fileModificationDate_;
    int untitledNumber_ = 1;
};

// The modification date of the file at path (links followed); none when it
// cannot be read.
std::optional<Document::Date> FileModificationDate(const std::string& path);

}  // namespace kit

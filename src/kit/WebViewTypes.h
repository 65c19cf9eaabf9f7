#pragma once
// What passes between a web view and its owner beside script messages: the
// navigations it asks about, the stages of a load, the requests of custom
// URL schemes with their answers, and the stock items of its context menu.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// A navigation the page or the user started, asked about before it happens.
// WebKitGTK asks about the frames inside a page in the same way and does not
// say which frame a navigation is for.
struct NavigationAction {
    enum class Type { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };
    Type type = Type::Other;
    std::string uri;
    // The page asked for a new window (a link with a target, window.open).
    bool newWindow = false;
};

// Stages of a load of the main frame. Finished comes only for a load that did
// not fail; a failed load reports Failed and nothing after it.
enum class LoadEvent { Started, Committed, Finished, Failed };

// One request of a custom scheme, asked of the view that made it.
struct SchemeRequest {
    std::string uri;     // as the engine has it (schemes in lower case)
    std::string scheme;  // lower case
};

// The answer to a scheme request: a response with a body held in memory or
// read from an open file, or a failure with an error code (the page sees a
// failed load). Move only: a response owns the file it streams.
class SchemeResponse {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    static SchemeResponse withBytes(int status, std::string contentType, Headers headers,
                                    std::shared_ptr<const std::uint8_t[]> bytes, std::uint64_t size);
    // Takes over fileDescriptor, an open regular file read from its start.
    static SchemeResponse withFile(int status, std::string contentType, Headers headers, int fileDescriptor,
                                   std::uint64_t size);
    static SchemeResponse failure(int errorCode);

    SchemeResponse(SchemeResponse&& other) noexcept;
    SchemeResponse& operator=(SchemeResponse&& other) noexcept;
    SchemeResponse(const SchemeResponse&) = delete;
    SchemeResponse& operator=(const SchemeResponse&) = delete;
    ~SchemeResponse();

    bool failed() const { return errorCode_.has_value(); }
    int errorCode() const { return errorCode_.value_or(0); }
    int status() const { return status_; }
    const std::string& contentType() const { return contentType_; }
    const Headers& headers() const { return headers_; }
    std::uint64_t size() const { return size_; }
    const std::shared_ptr<const std::uint8_t[]>& bytes() const { return bytes_; }
    // The streamed file, -1 when the body is in memory or there is none.
    int fileDescriptor() const { return fd_; }
    // Hands the file over to the caller, who closes it.
    int releaseFileDescriptor();
    // The whole body: the bytes, or the rest of the file (for tests).
    std::string bodyText();

private:
    SchemeResponse() = default;

    std::optional<int> errorCode_;
    int status_ = 0;
    std::string contentType_;
    Headers headers_;
    std::shared_ptr<const std::uint8_t[]> bytes_;
    std::uint64_t size_ = 0;
    int fd_ = -1;
};

// The editing commands the native side sends to the focused part of the
// page (the standard actions of the edit menu).
enum class EditingCommand { Cut, Copy, Paste, SelectAll };

// A dialog the page's script asks for: window.alert, window.confirm,
// window.prompt, or the question before a page with a beforeunload handler
// goes.
struct ScriptDialog {
    enum class Kind { Alert, Confirm, Prompt, BeforeUnloadConfirm };
    Kind kind = Kind::Alert;
    std::string message;
    std::string defaultText;  // for Prompt
};

// The engine's own items of the context menu, as far as the program tells
// them apart; every other item is Other.
enum class ContextMenuAction {
    Other,
    OpenLink,
    OpenLinkInNewWindow,
    DownloadLink,
    CopyLink,
    OpenImageInNewWindow,
    DownloadImage,
    CopyImage,
    GoBack,
    GoForward,
    Stop,
    Reload,
    Cut,
    Copy,
    Paste,
    SelectAll,
    InspectElement,
};

}  // namespace kit

#pragma once
// Alerts and file panels, each asynchronous: the call returns at once and
// the completion runs on the main thread when the user has answered. A
// dialog with a parent window is modal for that window and placed on it.
//
// The GTK backend serves them with GtkMessageDialog and GtkFileChooserNative
// (GTK 4.8 has neither GtkAlertDialog nor GtkFileDialog); HeadlessDialogs
// records each request and lets the test answer it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Window;

struct AlertRequest {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Warning;
    std::string messageText;      // the bold first line
    std::string informativeText;  // below it
    std::vector<std::string> buttons;  // in order; the first is the default
};

struct OpenPanelRequest {
    std::string title;
    // Files with one of these extensions (no regard to case); any file when empty.
    std::vector<std::string> allowedExtensions;
    bool allowsMultipleSelection = false;

    // The chosen paths the panel answers: those of an allowed type (a path
    // of another type typed into the panel is refused).
    std::vector<std::string> answeredPaths(const std::vector<std::string>& chosen) const;
};

struct SavePanelRequest {
    std::string title;
    // The first is the one a name without an allowed extension gets.
    std::vector<std::string> allowedExtensions;
    // Whether a name may end in an extension that is not allowed; when not,
    // the chosen path gets the first allowed extension added.
    bool allowsOtherFileTypes = true;
    bool extensionHidden = false;
    bool canCreateDirectories = true;
    std::string suggestedName;
    std::optional<std::string> folder;

    // The path as the panel answers it, given the rule above.
    std::string answeredPath(const std::string& chosen) const;
};

class Dialogs : public std::enable_shared_from_this<Dialogs> {
public:
    // The first button answers 1000, the second 1001 and so on; a dialog
    // closed without a button answers kAlertDismissed.
    static constexpr int kFirstButton = 1000;
    static constexpr int kAlertDismissed = 0;

    using AlertCompletion = std::function<void(int response)>;
    // The chosen paths; empty when the panel was cancelled.
    using OpenCompletion = std::function<void(const std::vector<std::string>& paths)>;
    using SaveCompletion = std::function<void(const std::optional<std::string>& path)>;

    virtual ~Dialogs() = default;

    virtual void runAlert(const std::shared_ptr<Window>& parent, const AlertRequest& request,
                          AlertCompletion completion) = 0;
    virtual void runOpenPanel(const std::shared_ptr<Window>& parent, const OpenPanelRequest& request,
                              OpenCompletion completion) = 0;
    // The backend's save panel answers the path as chosen in it; the
    // completion gets it as the request's rule completes it. A completed
    // name the panel never saw that names something already there is asked
    // about first: Replace answers it, Cancel shows the panel again.
    void runSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                      SaveCompletion completion);

    static std::shared_ptr<Dialogs> shared();
    static std::shared_ptr<Dialogs> install(std::shared_ptr<Dialogs> dialogs);

protected:
    // The path chosen in the panel, before the extension rule; none when cancelled.
    virtual void showSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                               SaveCompletion completion) = 0;

private:
    void confirmReplacing(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                          const std::string& path, SaveCompletion completion);
};

}  // namespace kit

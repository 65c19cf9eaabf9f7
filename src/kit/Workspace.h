#pragma once
// The desktop's handlers for addresses and files: a link opens in the
// default browser, an attachment in the application registered for its type,
// a request of another program's URL scheme in that program. Whether an
// address may be opened at all is the caller's decision; the workspace only
// hands it to the desktop, never through a shell.
//
// The GTK backend serves it with GIO (g_app_info_launch_default_for_uri on a
// short-lived thread); HeadlessWorkspace records what it was asked to open.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Workspace {
public:
    // Whether the desktop started a handler, and its error text when not.
    // Called once, on the main queue, after the open call has returned.
    using Completion = std::function<void(bool launched, const std::string& error)>;

    virtual ~Workspace() = default;

    // Opens an address with the default handler of its scheme. The completion
    // may be empty.
    virtual void openUri(const std::string& uri, Completion completion) = 0;
    // Opens a local file (an absolute path) with its default application.
    virtual void openFile(const std::string& path, Completion completion) = 0;
    // Whether any application is registered for the scheme ("ulysses").
    virtual bool hasHandlerForScheme(const std::string& scheme) const = 0;
    // Whether the desktop takes the local file (by its name and its first
    // bytes, as it does to choose the file's application) for one of the
    // content types ("application/x-executable") or a kind of one of them.
    virtual bool fileIsOfContentType(const std::string& path, const std::vector<std::string>& types) const = 0;

    static std::shared_ptr<Workspace> shared();
    static std::shared_ptr<Workspace> install(std::shared_ptr<Workspace> workspace);
};

}  // namespace kit

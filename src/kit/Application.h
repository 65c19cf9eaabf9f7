#pragma once
// The application: its launch and its end, the files and addresses it is
// asked to open (at launch, or handed over by a second start of the
// program), its windows, its main menu and where menu actions go.
//
// The order of a launch is the platform's, kept here once for every backend:
// the recent-documents menu filled; will-finish-launching; then the files
// asked for (through the shared document controller) and the addresses (to
// the open-URL handler), or, with nothing to open, an untitled document when
// the delegate wants one; then did-finish-launching. A later start of the
// program with nothing to open is a reopen: an untitled document when no
// window is visible. At the end: will-terminate, then
// kApplicationWillTerminateNotification.
//
// Main thread only, except shared(). The GTK backend serves it with
// GtkApplication (single instance over D-Bus, "open" for files and the
// program's URLs); HeadlessApplication lets tests drive the launch.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Menu.h"

namespace kit {

class Window;

// Posted on the default notification centre after the delegate's
// applicationWillTerminate.
inline constexpr char kApplicationWillTerminateNotification[] = "ApplicationWillTerminateNotification";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    // The application goes from having no active window to having one.
    virtual void applicationWillBecomeActive() {}
    virtual void applicationWillTerminate() {}
    virtual bool applicationShouldOpenUntitledFile() { return false; }
    virtual bool applicationShouldHandleReopen(bool /*hasVisibleWindows*/) { return true; }
    // The end of the responder chain for menu actions; true when handled.
    virtual bool performAction(const std::string& /*action*/, long /*tag*/) { return false; }
    // Whether an item whose action the main window does not take is enabled;
    // none when the delegate does not take the action either.
    virtual std::optional<bool> validateMenuItem(MenuItem& /*item*/) { return std::nullopt; }
};

class Application {
public:
    using OpenUrlHandler = std::function<void(const std::string& url)>;

    virtual ~Application() = default;

    // Runs the application until it ends; answers the exit status.
    virtual int run(int argc, char** argv) = 0;
    // Ends the application: the will-terminate steps run, then run() returns.
    virtual void terminate() = 0;
    // Quit: the documents save or ask about their changes first (the user
    // may cancel), then terminate().
    void requestTermination();
    // The application ends by itself once it has no window left; a hold keeps
    // it running without one until it is released.
    virtual void hold() {}
    virtual void release() {}

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // Where addresses handed to the program go (the URL-open event). Until
    // one is set they are dropped.
    void setOpenUrlHandler(OpenUrlHandler handler) { openUrlHandler_ = std::move(handler); }

    void setMainMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }

    // The windows made and not yet closed, oldest first.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The window that was active last and is still open; none without one.
    std::shared_ptr<Window> mainWindow() const;
    bool hasVisibleWindows() const;
    // Some window of the application has the keyboard.
    bool isActive() const;
    // A menu action: the main window's responder first, then the delegate,
    // then the platform's own actions ("terminate:" as requestTermination,
    // "newDocument:", "openDocument:", "openRecentDocument:",
    // "clearRecentDocuments:", "performClose:").
    bool sendAction(const std::string& action, const ActionSender& sender);
    bool sendAction(const std::string& action, long tag) { return sendAction(action, ActionSender{{}, tag}); }
    // Whether the item is enabled, asked along the same chain; an item whose
    // action nobody takes is not. The answer may set its check mark.
    bool validateMenuItem(MenuItem& item);
    // Pushes the enabled state of every item of the main menu that sends an
    // action. Runs when the main menu is set and when the main window
    // changes; whoever changes what the answers depend on calls it too.
    void validateMenus();
    bool didFinishLaunching() const { return launched_; }
    // The will-terminate steps have run.
    bool didTerminate() const { return terminated_; }

    // The process's application: the one installed last.
    static std::shared_ptr<Application> shared();
    static std::shared_ptr<Application> install(std::shared_ptr<Application> application);

    // For the window backends: a window was made; it became active or not.
    void windowMade(const std::shared_ptr<Window>& window);
    void windowActivityChanged(const std::shared_ptr<Window>& window, bool active);

protected:
    // What a backend reports, in the order it happens.
    void didStartUp();
    void didActivate();
    void didOpen(const std::vector<std::string>& files, const std::vector<std::string>& urls);
    void didShutDown();
    // The main menu was set; the backend shows it.
    virtual void mainMenuChanged() {}

private:
    void finishLaunching();
    void openUntitled();

    std::shared_ptr<ApplicationDelegate> delegate_;
    OpenUrlHandler openUrlHandler_;
    std::shared_ptr<Menu> mainMenu_;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> mainWindow_;
    std::vector<std::weak_ptr<Window>> activeWindows_;
    bool launched_ = false;
    bool terminated_ = false;
};

}  // namespace kit

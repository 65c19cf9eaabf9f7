#pragma once
// A top-level window of the application: a title bar with the title and the
// document's title controls, one content view filling the window, a
// background colour, and the events a document needs of it (a close asked
// for, closed, became active or not).
//
// Main thread only. The GTK backend serves it with GtkApplicationWindow; the
// headless one (HeadlessWindow) records its state for tests. Windows are made
// with make(), through the factory the backend installs; the application
// keeps track of every window made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Menu.h"

namespace kit {

class WebView;

class Window : public std::enable_shared_from_this<Window> {
public:
    struct Rgb {
        std::uint8_t red = 0, green = 0, blue = 0;
        bool operator==(const Rgb&) const = default;
    };
    // Asked when the user asks to close the window; false keeps it open.
    using CloseRequestHandler = std::function<bool()>;
    // The window has closed (by close() or by the user); called once.
    using ClosedHandler = std::function<void()>;
    // A menu action sent to this window while it is the main one; true when
    // it was handled, false hands it on to the application.
    using ActionResponder = std::function<bool(const std::string& action, const ActionSender& sender)>;
    // Whether a menu item is enabled while this window is the main one; none
    // when the window does not take the item's action (the application asks
    // on). It may set the item's check mark.
    using MenuValidator = std::function<std::optional<bool>(MenuItem& item)>;

    virtual ~Window() = default;

    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    // The marker of unsaved changes beside the title.
    virtual void setDocumentEdited(bool edited) = 0;
    virtual bool isDocumentEdited() const = 0;
    // The document's own controls in the title bar (its icon). The title
    // shows either way: a header bar without one names no window.
    virtual void setTitleControlsVisible(bool visible) = 0;
    virtual bool titleControlsVisible() const = 0;
    // The window's background, and whether its controls are drawn dark.
    virtual void setAppearance(Rgb background, bool dark) = 0;
    // The view that fills the window (none empties it).
    virtual void setContent(const std::shared_ptr<WebView>& view) = 0;
    // Whether a drag on the window's background may move it.
    virtual void setMovableByWindowBackground(bool movable) = 0;
    virtual bool isMovableByWindowBackground() const = 0;

    // Shows the window, brings it to the front and gives it the keyboard.
    virtual void present() = 0;
    // Closes the window for good; the closed handler runs (once).
    virtual void close() = 0;
    // As the close button does: asks the close-request handler first.
    virtual void performClose() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isActive() const = 0;

    virtual void setCloseRequestHandler(CloseRequestHandler handler) = 0;
    virtual void setClosedHandler(ClosedHandler handler) = 0;
    virtual void setActionResponder(ActionResponder responder) = 0;
    // Hands an action to the responder; false when there is none or it
    // declined.
    virtual bool performAction(const std::string& action, const ActionSender& sender) = 0;

    // Called each time the window becomes the application's main window (it
    // takes the keyboard), after the application's will-become-active.
    using BecameMainHandler = std::function<void()>;
    void setBecameMainHandler(BecameMainHandler handler) { becameMain_ = std::move(handler); }
    void windowDidBecomeMain() {
        const BecameMainHandler handler = becameMain_;  // it may replace itself
        if (handler) handler();
    }

    void setMenuValidator(MenuValidator validator) { menuValidator_ = std::move(validator); }
    std::optional<bool> validateMenuItem(MenuItem& item) const;

    using Factory = std::function<std::shared_ptr<Window>()>;
    // A new, hidden window of the installed backend, known to the
    // application from now on.
    static std::shared_ptr<Window> make();
    static Factory installFactory(Factory factory);

protected:
    // For the backends' close: nothing of the window's owner is called after it.
    void forgetMenuHandlers() {
        menuValidator_ = nullptr;
        becameMain_ = nullptr;
    }

private:
    BecameMainHandler becameMain_;
    MenuValidator menuValidator_;
};

}  // namespace kit

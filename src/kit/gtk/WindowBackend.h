#pragma once
// The kit's window on a GtkApplicationWindow (a plain GtkWindow when no
// application runs): a header bar with the title and the document icon, a
// vertical box that holds the content, and a CSS provider of its own for the
// background. The window is referenced until the backend goes; every handler
// bound to it is disconnected first.
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "kit/Window.h"

namespace kit::gtk {

class WindowBackend : public Window {
public:
    WindowBackend();
    ~WindowBackend() override;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    void setTitle(const std::string& title) override;
    std::string title() const override { return title_; }
    void setDocumentEdited(bool edited) override;
    bool isDocumentEdited() const override { return edited_; }
    void setTitleControlsVisible(bool visible) override;
    bool titleControlsVisible() const override { return titleControlsVisible_; }
    void setAppearance(Rgb background, bool dark) override;
    void setContent(const std::shared_ptr<WebView>& view) override;
    void setMovableByWindowBackground(bool movable) override { movable_ = movable; }
    bool isMovableByWindowBackground() const override { return movable_; }
    void present() override;
    void close() override;
    void performClose() override;
    bool isVisible() const override;
    bool isActive() const override;
    void setCloseRequestHandler(CloseRequestHandler handler) override { closeRequest_ = std::move(handler); }
    void setClosedHandler(ClosedHandler handler) override { closed_ = std::move(handler); }
    void setActionResponder(ActionResponder responder) override { responder_ = std::move(responder); }
    bool performAction(const std::string& action, long tag) override;

    // The GTK window, none once closed: dialogs use it as their parent.
    GtkWindow* gtkWindow() const { return closedForGood_ ? nullptr : window_; }

private:
    static gboolean OnCloseRequest(GtkWindow*, gpointer self);
    static void OnActiveChanged(GObject*, GParamSpec*, gpointer self);
    void finishClosing();
    void showTitle();

    GtkWindow* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* documentIcon_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    std::vector<gulong> signals_;
    std::shared_ptr<WebView> content_;
    std::string title_;
    bool edited_ = false;
    bool titleControlsVisible_ = true;
    bool movable_ = false;
    bool closedForGood_ = false;
    CloseRequestHandler closeRequest_;
    ClosedHandler closed_;
    ActionResponder responder_;
};

}  // namespace kit::gtk

#pragma once
// A window that draws nothing, for tests: it keeps what it was told, and lets
// the test act as the user (ask to close it, make it active).
#include <memory>
#include <string>

#include "kit/Window.h"

namespace kit {

class HeadlessWindow : public Window {
public:
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setDocumentEdited(bool edited) override { edited_ = edited; }
    bool isDocumentEdited() const override { return edited_; }
    void setTitleControlsVisible(bool visible) override { titleControls_ = visible; }
    bool titleControlsVisible() const override { return titleControls_; }
    void setAppearance(Rgb background, bool dark) override;
    void setContent(const std::shared_ptr<WebView>& view) override { content_ = view; }
    void setMovableByWindowBackground(bool movable) override { movable_ = movable; }
    bool isMovableByWindowBackground() const override { return movable_; }
    void present() override;
    void close() override;
    void performClose() override { requestClose(); }
    bool isVisible() const override { return visible_; }
    bool isActive() const override { return active_; }
    void setCloseRequestHandler(CloseRequestHandler handler) override { closeRequest_ = std::move(handler); }
    void setClosedHandler(ClosedHandler handler) override { closed_ = std::move(handler); }
    void setActionResponder(ActionResponder responder) override { responder_ = std::move(responder); }
    bool performAction(const std::string& action, const ActionSender& sender) override;

    // The user's side: a click on the close button (true when the window
    // closed), and the window gaining or losing the keyboard.
    bool requestClose();
    void setActive(bool active);

    const std::shared_ptr<WebView>& content() const { return content_; }
    Rgb background() const { return background_; }
    bool dark() const { return dark_; }
    bool isClosed() const { return isClosed_; }
    int presentCount() const { return presents_; }

private:
    std::string title_;
    bool edited_ = false;
    bool titleControls_ = true;
    Rgb background_;
    bool dark_ = false;
    std::shared_ptr<WebView> content_;
    bool movable_ = false;
    bool visible_ = false;
    bool active_ = false;
    bool isClosed_ = false;
    int presents_ = 0;
    CloseRequestHandler closeRequest_;
    ClosedHandler closed_;
    ActionResponder responder_;
};

}  // namespace kit

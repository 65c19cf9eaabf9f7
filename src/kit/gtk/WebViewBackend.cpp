/*
 * Runs one WebKitWebView: calls go down to WebKitGTK, and the engine's signals come back up,
 * turned into the kit's own types, to the handlers that were set. The static signal functions get
 * the object as a raw pointer, so the destructor has to disconnect them before the view is
 * released. create puts the view in the table of live views and the destructor takes it out, and
 * in between scheme requests can find its handlers. Navigations reach the policy by two signals
 * that share one decision function, and script dialogs may be answered long after their signal has
 * returned.
 */
#include "kit/gtk/WebViewBackend.h"

#include "Util/StringUtils.h"
#include "kit/gtk/SchemeRegistry.h"
#include "kit/gtk/UserAgentScript.h"

namespace kit::gtk {

namespace {

// Maps the engine's navigation types one to one; a type without a counterpart becomes Other.
NavigationAction::Type TypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationAction::Type::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationAction::Type::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationAction::Type::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationAction::Type::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationAction::Type::FormResubmitted;
        default:
            return NavigationAction::Type::Other;
    }
}

// Names a stock menu entry for the menu filter. Entries the kit has no name for are all Other, so
// the filter can only keep or drop them alike.
ContextMenuAction ActionOf(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
            return ContextMenuAction::OpenLink;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return ContextMenuAction::OpenLinkInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            return ContextMenuAction::DownloadLink;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            return ContextMenuAction::CopyLink;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            return ContextMenuAction::OpenImageInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            return ContextMenuAction::DownloadImage;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
            return ContextMenuAction::CopyImage;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return ContextMenuAction::GoBack;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return ContextMenuAction::GoForward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return ContextMenuAction::Stop;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return ContextMenuAction::Reload;
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return ContextMenuAction::Cut;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return ContextMenuAction::Copy;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return ContextMenuAction::Paste;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return ContextMenuAction::SelectAll;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return ContextMenuAction::InspectElement;
        default:
            return ContextMenuAction::Other;
    }
}

// Carries the completion through the C callback's data pointer. OnEvaluated takes ownership, so it
// is freed however the evaluation ends.
struct Evaluation {
    WebView::EvaluationCompletion completion;
};

// Ends an evaluation begun by evaluateJavaScript. It works only with its own data and not with the
// backend, which may be gone when a cancelled evaluation reports back.
void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    // A cancelled evaluation belongs to a view that has gone: its owner is
    // not called any more.
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // The kit hands back no results: a script that ran but whose value has no
    // form to return (a promise, a function) succeeded.
    const bool ran = error == nullptr ||
                     g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT);
    if (!cancelled && evaluation->completion) {
        // No value means success. When the script did not run there is an error, so its message
        // can be read; it is copied before the error is freed.
        evaluation->completion(ran ? std::nullopt : std::optional<std::string>(error->message));
    }
    if (error != nullptr) g_error_free(error);
}

}  // namespace

// What a message signal needs to find its callback: the backend and the name it was registered
// under. It is freed with the signal's closure, on disconnecting.
struct WebViewBackend::MessageBinding {
    WebViewBackend* backend;
    std::string name;
};

std::shared_ptr<WebViewBackend> WebViewBackend::create() {
    std::shared_ptr<WebViewBackend> backend(new WebViewBackend());
    // Done here and not in the constructor, because the table takes a weak pointer and that needs
    // the shared pointer to exist first.
    AddLiveView(backend->view_, backend);
    return backend;
}

WebViewBackend::WebViewBackend() {
    contentManager_ = webkit_user_content_manager_new();
    // The content manager can be given only when the view is constructed, hence g_object_new with
    // the property.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_, nullptr));
    // A new widget has a floating reference. Sinking it gives the backend one of its own, so
    // taking the view out of its parent does not destroy it.
    g_object_ref_sink(view_);
    // Shared by all evaluations of this view, so that a single cancel ends the pending ones.
    cancellable_ = g_cancellable_new();
    gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The ids are kept so the destructor can disconnect each handler: others may hold a reference
    // to the view and keep it alive after this object.
    viewSignals_.push_back(g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this));
    viewSignals_.push_back(g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this));
    viewSignals_.push_back(g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this));
    viewSignals_.push_back(g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this));
    viewSignals_.push_back(g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this));
    viewSignals_.push_back(g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this));
}

// Cuts the ways back into this object first and releases the GObjects last, since disconnecting
// needs them alive.
WebViewBackend::~WebViewBackend() {
    RemoveLiveView(view_);
    // Pending evaluations finish later with a cancelled error, on which OnEvaluated frees their
    // data without calling the completion.
    g_cancellable_cancel(cancellable_);
    for (const auto& [name, id] : messageSignals_) {
        g_signal_handler_disconnect(contentManager_, id);
        webkit_user_content_manager_unregister_script_message_handler(contentManager_, name.c_str(), nullptr);
    }
    for (gulong id : viewSignals_) g_signal_handler_disconnect(view_, id);
    // The gesture's "pressed" handler also holds this pointer but is not among viewSignals_;
    // removing the controller drops the view's reference to it.
    if (dragGesture_ != nullptr) gtk_widget_remove_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(dragGesture_));
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
        // The box holds a reference to its child, so the view would stay in the window if only
        // ours were dropped.
        if (GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), GTK_WIDGET(view_));
    }
    g_object_unref(cancellable_);
    g_object_unref(view_);
    g_object_unref(contentManager_);
}

// Lets pages post messages under this name. A second call with the same name only swaps the
// callback: the registration and the signal stay, so a message is not delivered twice.
void WebViewBackend::addScriptMessageHandler(const std::string& name, ScriptMessageCallback callback) {
    messageHandlers_[name] = std::move(callback);
    if (messageSignals_.count(name) != 0) return;
    webkit_user_content_manager_register_script_message_handler(contentManager_, name.c_str(), nullptr);
    // The signal's detail is the handler's name, so each connection hears only its own messages:
    // "chat" listens to "script-message-received::chat".
    const std::string signal = "script-message-received::" + name;
    auto handler = +[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* binding = static_cast<MessageBinding*>(data);
        // The callback is looked up when the message arrives, so one that was replaced after
        // connecting is the one that runs.
        const auto found = binding->backend->messageHandlers_.find(binding->name);
        if (found == binding->backend->messageHandlers_.end() || !found->second) return;
        // The callback gets JSON text, not the bare value: a posted string hi arrives with its
        // quotes as "hi", and an object {a: 1} as {"a":1}. A value JSON cannot express, such as
        // undefined, gives an empty text.
        char* json = jsc_value_to_json(value, 0);
        const std::string text = json ? json : "";
        g_free(json);
        // A copy: the callback may remove its own registration.
        const ScriptMessageCallback callback = found->second;
        callback(text);
    };
    messageSignals_[name] = g_signal_connect_data(
        contentManager_, signal.c_str(), G_CALLBACK(handler), new MessageBinding{this, name},
        [](gpointer data, GClosure*) { delete static_cast<MessageBinding*>(data); }, GConnectFlags(0));
}

// Undoes addScriptMessageHandler for one name; an unknown name is ignored. The callback goes
// first, then the signal, and at last the name the page posts to.
void WebViewBackend::removeScriptMessageHandler(const std::string& name) {
    messageHandlers_.erase(name);
    const auto found = messageSignals_.find(name);
    if (found == messageSignals_.end()) return;
    g_signal_handler_disconnect(contentManager_, found->second);
    webkit_user_content_manager_unregister_script_message_handler(contentManager_, name.c_str(), nullptr);
    messageSignals_.erase(found);
}

void WebViewBackend::evaluateJavaScript(std::string script, EvaluationCompletion completion) {
    // The length is passed along, so the script is not cut at a zero byte. The null world name
    // means the script runs in the page's own world and sees its variables.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        cancellable_, OnEvaluated, new Evaluation{std::move(completion)});
}

std::string WebViewBackend::uri() const {
    const char* current = webkit_web_view_get_uri(view_);
    // The engine returns null until something has been loaded, which becomes an empty string.
    return current ? current : "";
}

void WebViewBackend::loadUri(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

void WebViewBackend::reload() { webkit_web_view_reload(view_); }

void WebViewBackend::setSchemeHandler(const std::string& scheme, SchemeHandler handler) {
    // Schemes do not depend on case, so "App" and "app" share one entry; schemeHandler lowers its
    // argument in the same way.
    const std::string name = ToLower(scheme);
    if (!handler) {
        // Only this view stops serving the scheme. Its registration belongs to the process and
        // stays, as other views may use it.
        schemeHandlers_.erase(name);
        return;
    }
    RegisterScheme(name);
    schemeHandlers_[name] = std::move(handler);
}

// Returns null for a scheme this view does not serve. The pointer leads into the table, so it
// should not be kept across a call to setSchemeHandler.
const WebView::SchemeHandler* WebViewBackend::schemeHandler(const std::string& scheme) const {
    const auto found = schemeHandlers_.find(ToLower(scheme));
    return found == schemeHandlers_.end() ? nullptr : &found->second;
}

// Adds a script that runs in every frame before the page's own scripts. It takes effect from the
// next document on, and not in the one already loaded.
void WebViewBackend::addUserScript(const std::string& source) {
    // The two null lists mean no restriction by address: the script runs on all pages.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, script);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(script);
}

// Each call adds a script and leaves the earlier ones in place. That works because UserAgentScript
// defines the property as configurable, so it can be defined again in the same document.
void WebViewBackend::setCustomUserAgent(const std::string& userAgent) { addUserScript(UserAgentScript(userAgent)); }

void WebViewBackend::setWindowDragHandler(WindowDragHandler handler) {
    dragHandler_ = std::move(handler);
    // The gesture is made once, with the first real handler. An empty handler leaves it attached,
    // and OnPressed then does nothing.
    if (!dragHandler_ || dragGesture_ != nullptr) return;
    dragGesture_ = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(dragGesture_), GDK_BUTTON_PRIMARY);
    // In the capture phase the gesture sees the press before the web view's own handling of it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(dragGesture_), GTK_PHASE_CAPTURE);
    g_signal_connect(dragGesture_, "pressed", G_CALLBACK(OnPressed), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(dragGesture_));  // takes the gesture
}

void WebViewBackend::executeEditingCommand(EditingCommand command) {
    // Starting from select-all means the name is set whatever the switch does, so that case only
    // has to break.
    const char* name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
    switch (command) {
        case EditingCommand::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
        case EditingCommand::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
        case EditingCommand::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
        case EditingCommand::SelectAll: break;
    }
    webkit_web_view_execute_editing_command(view_, name);
}

void WebViewBackend::setVisible(bool visible) { gtk_widget_set_visible(GTK_WIDGET(view_), visible); }

bool WebViewBackend::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(view_)); }

// Passes the stages of a load on to the load handler. loadFailed_ links it with OnLoadFailed: a
// load that fails gives Started and Failed, and the Finished the engine sends afterwards is
// dropped.
void WebViewBackend::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebViewBackend*>(data);
    LoadEvent stage = LoadEvent::Started;
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // The flag belongs to one load. Without this reset, a failure would hide the Finished
            // of the next load that works.
            self->loadFailed_ = false;
            stage = LoadEvent::Started;
            break;
        case WEBKIT_LOAD_COMMITTED:
            stage = LoadEvent::Committed;
            break;
        case WEBKIT_LOAD_FINISHED:
            // WebKitGTK finishes a failed load too; the kit reports only Failed.
            if (self->loadFailed_) return;
            stage = LoadEvent::Finished;
            break;
        default:
            // Redirects are not reported.
            return;
    }
    // A copy, because the handler may set another in its place while it runs. Nothing of self is
    // used after the call.
    const LoadHandler handler = self->loadHandler_;
    if (handler) handler(stage, {});
}

gboolean WebViewBackend::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<WebViewBackend*>(data);
    // Set before the handler is called, so that the Finished that follows is already held back.
    self->loadFailed_ = true;
    const LoadHandler handler = self->loadHandler_;
    if (handler) handler(LoadEvent::Failed, error ? error->message : "");
    // No error page of the engine's own: a page that failed stays as it was.
    return TRUE;
}

// Puts link clicks, other navigations and new-window requests to the navigation policy through
// decide, and gives the engine its answer.
gboolean WebViewBackend::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Other decisions, such as whether to show a response, are left to the engine's default.
        return FALSE;
    }
    auto* self = static_cast<WebViewBackend*>(data);
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const bool allowed = self->decide(navigation, newWindow);
    // No view of its own is ever made: a new window's navigation goes no
    // further, whatever the policy did with it, and so never comes back
    // through "create".
    if (allowed && !newWindow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    // True tells the engine that the decision has been made here, by the use or ignore above.
    return TRUE;
}

// window.open asks for its view here, without a "decide-policy" of its own:
// the policy hears it as a new-window navigation, and no view is made.
GtkWidget* WebViewBackend::OnCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
    static_cast<WebViewBackend*>(data)->decide(navigation, true);
    return nullptr;
}

// Describes a navigation to the policy and returns its answer. Both OnDecidePolicy and OnCreate
// end here, so the policy sees new windows in one form, however they were asked for.
bool WebViewBackend::decide(WebKitNavigationAction* navigation, bool newWindow) {
    NavigationAction action;
    action.type = TypeOf(webkit_navigation_action_get_navigation_type(navigation));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    action.uri = uri ? uri : "";
    action.newWindow = newWindow;
    // Copied, as the policy may be replaced while it runs.
    const NavigationPolicy policy = policy_;
    // Without a policy everything is allowed.
    return !policy || policy(action);
}

// Takes the entries the filter turns down out of the engine's context menu. Without a filter the
// menu is shown as the engine made it.
gboolean WebViewBackend::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                       gpointer data) {
    auto* self = static_cast<WebViewBackend*>(data);
    if (!self->menuFilter_) return FALSE;
    // Collected first and removed after the loop: removing an entry changes the very list being
    // walked.
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        // Separators stand for no action, so the filter is not asked about them and they stay.
        if (webkit_context_menu_item_is_separator(entry)) continue;
        if (!self->menuFilter_(ActionOf(webkit_context_menu_item_get_stock_action(entry)))) dropped.push_back(entry);
    }
    for (WebKitContextMenuItem* entry : dropped) webkit_context_menu_remove(menu, entry);
    // False lets the engine go on and show the menu, now without the dropped entries.
    return FALSE;
}

namespace {

// One script dialog answered later: it is held until the answer comes, and
// closed (unconfirmed) should the answer never come.
class HeldScriptDialog {
public:
    // Taking a reference tells WebKitGTK that the dialog will be answered later; without it the
    // dialog would end when the signal handler returns.
    explicit HeldScriptDialog(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
    // Runs when the last copy of the reply function is gone. If nobody answered, closing here lets
    // the waiting script go on, and a confirm counts as refused.
    ~HeldScriptDialog() {
        webkit_script_dialog_close(dialog_);
        webkit_script_dialog_unref(dialog_);
    }
    HeldScriptDialog(const HeldScriptDialog&) = delete;
    HeldScriptDialog& operator=(const HeldScriptDialog&) = delete;

    // Only the first answer counts. Which argument matters depends on the dialog: confirmed for
    // the two confirm kinds, text for a prompt, neither for an alert.
    void answer(bool confirmed, const std::optional<std::string>& text) {
        if (answered_) return;
        answered_ = true;
        switch (webkit_script_dialog_get_dialog_type(dialog_)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(dialog_, confirmed);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // With no text the prompt is left unset, and the page's prompt() returns null as
                // if it had been cancelled.
                if (text) webkit_script_dialog_prompt_set_text(dialog_, text->c_str());
                break;
            default:
                break;
        }
        // The page's script stands still while its dialog is open; closing lets it run on with the
        // result just set.
        webkit_script_dialog_close(dialog_);
    }

private:
    WebKitScriptDialog* dialog_;
    bool answered_ = false;
};

// A dialog type other than the three named is treated as an alert, which needs no result.
ScriptDialog::Kind KindOf(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return ScriptDialog::Kind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return ScriptDialog::Kind::Prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return ScriptDialog::Kind::BeforeUnloadConfirm;
        default:
            return ScriptDialog::Kind::Alert;
    }
}

}  // namespace

// Hands a page's alert, confirm or prompt to the kit's handler with a function to reply by. The
// reply may come during the call or at any time later.
gboolean WebViewBackend::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<WebViewBackend*>(data);
    const ScriptDialogHandler handler = self->dialogHandler_;
    // Without a handler the engine shows its own dialog.
    if (!handler) return FALSE;
    ScriptDialog request;
    request.kind = KindOf(webkit_script_dialog_get_dialog_type(dialog));
    const char* message = webkit_script_dialog_get_message(dialog);
    request.message = message ? message : "";
    // The default text may be read only from a prompt; the engine's call requires that type.
    if (request.kind == ScriptDialog::Kind::Prompt) {
        const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
        request.defaultText = text ? text : "";
    }
    // Shared, because the reply is a copyable function and its copies must refer to one dialog.
    // The dialog stays open as long as one copy is left and no answer has come.
    auto held = std::make_shared<HeldScriptDialog>(dialog);
    handler(request, [held](bool confirmed, const std::optional<std::string>& text) { held->answer(confirmed, text); });
    return TRUE;
}

// Starts moving the window when the press falls where the drag handler says the window may be
// dragged. The handler gets the point in the view's own coordinates; if it says no, the press goes
// on to the page.
void WebViewBackend::OnPressed(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* self = static_cast<WebViewBackend*>(data);
    if (!self->dragHandler_ || !self->dragHandler_(x, y)) return;
    GtkWidget* widget = GTK_WIDGET(self->view_);
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    // Only a toplevel surface can be moved by the user; a view that is not in a window yet, or
    // sits in a popover, is left alone.
    if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
    // The move needs the point in surface coordinates, reached in two steps: from the view to the
    // window widget, then by the offset of the widget within its surface, such as that of a drawn
    // shadow. A press at (10, 5) in a view placed at (0, 40), with an offset of (12, 12), gives
    // (22, 57).
    double nx = x, ny = y, sx = 0, sy = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &nx, &ny);
    gtk_native_get_surface_transform(native, &sx, &sy);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
    // From here the window system follows the pointer with the given device and button, so no
    // motion or release has to be handled in this class.
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gtk_gesture_get_device(GTK_GESTURE(gesture)),
                            static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))),
                            nx + sx, ny + sy, event ? gdk_event_get_time(event) : GDK_CURRENT_TIME);
}

}  // namespace kit::gtk

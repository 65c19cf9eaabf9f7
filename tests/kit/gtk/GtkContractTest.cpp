// The kit's contract on the GTK backend, on a test display: time passes, the
// page is WebKit's, files change on disk and the alert is GTK's own, so the
// driver only waits for events and answers the dialog as a click would.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "GtkTestBackends.h"
#include "e2e/support/Waiting.h"
#include "kit/KitContract.h"

namespace kit_contract {
namespace {

class GtkBackend : public KitBackend {
public:
    // The factory at the end of the file builds a new backend on every call, so this can run
    // several times in one process. The test desktop behind it is a function-local static and is
    // made once, while applying it and installing the backends repeat.
    GtkBackend() { InstallGtkTestBackends("com.tindlewick.OstrelSendral.ContractTest"); }

    bool runUntil(const std::function<bool()>& done) override { return e2e::RunMainLoopUntil(done); }

    std::shared_ptr<kit::WebView> makeView(const std::shared_ptr<kit::Window>& window) override {
        auto view = kit::WebView::make();
        // The handler has to be in place before loadUri below, which asks for a page under this
        // scheme.
        view->setSchemeHandler("kittest", [](const kit::SchemeRequest&) {
            static const std::string page = "<p>page</p>";
            auto bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[page.size()]);
            std::copy(page.begin(), page.end(), bytes.get());
            return kit::SchemeResponse::withBytes(200, "text/html", {}, bytes, page.size());
        });
        window->setContent(view);
        window->present();
        bool finished = false;
        // The flag is or-ed, so an event arriving after Finished cannot clear it again.
        view->setLoadHandler([&finished](kit::LoadEvent event, const std::string&) {
            finished = finished || event == kit::LoadEvent::Finished;
        });
        view->loadUri("kittest://host/page.html");
        EXPECT_TRUE(runUntil([&] { return finished; }));
        // The load handler holds a reference to the local flag, and the view outlives this call.
        // Clearing it keeps a later load from writing to a dead stack slot.
        view->setLoadHandler(nullptr);
        return view;
    }

    void writeFile(const std::string& path, const std::string& bytes) override {
        ostrel::test::WriteWholeFile(path, bytes);
    }

    void renameFile(const std::string& from, const std::string& to) override {
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0);
    }

    bool answerAlert(int response) override {
        GtkWidget* dialog = nullptr;
        const bool shown = runUntil([&] {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && dialog == nullptr; ++i) {
                // g_list_model_get_item hands over a reference, dropped at the end of the pass.
                // The dialog pointer kept from it is borrowed and relies on GTK holding its
                // toplevels.
                auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
                if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window)) dialog = window;
                g_object_unref(window);
            }
            return dialog != nullptr;
        });
        if (!shown) return false;
        if (response == kit::Dialogs::kAlertDismissed) {
            // Closing the window takes the path of a user dismissing it, where GTK itself supplies
            // the response, so no button's number is sent.
            gtk_window_close(GTK_WINDOW(dialog));
        } else {
            gtk_dialog_response(GTK_DIALOG(dialog), response);
        }
        return true;
    }
};

INSTANTIATE_TEST_SUITE_P(Gtk, KitContractTest,
                         testing::Values(Backend{"Gtk", [] { return std::make_unique<GtkBackend>(); }}), BackendName);

}  // namespace
}  // namespace kit_contract

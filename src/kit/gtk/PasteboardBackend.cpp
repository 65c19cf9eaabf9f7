// The clipboard on the default display's GdkClipboard, for text.
#include <gtk/gtk.h>

#include "kit/gtk/GtkServices.h"

namespace kit::gtk {

namespace {

GdkClipboard* Clipboard() { return gdk_display_get_clipboard(gdk_display_get_default()); }

void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the completion that readString allocated, so it is freed on every way out.
    std::unique_ptr<Pasteboard::ReadCompletion> completion(static_cast<Pasteboard::ReadCompletion*>(data));
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
    std::optional<std::string> read;
    // A failed read or a clipboard without text gives nullopt; empty text gives an empty string.
    if (text != nullptr) read = std::string(text);
    g_free(text);
    if (*completion) (*completion)(read);
}

}  // namespace

void PasteboardBackend::setString(const std::string& text) { gdk_clipboard_set_text(Clipboard(), text.c_str()); }

void PasteboardBackend::readString(ReadCompletion completion) {
    // The completion has to outlive this call, so it goes on the heap, and OnRead frees it.
    gdk_clipboard_read_text_async(Clipboard(), nullptr, OnRead, new ReadCompletion(std::move(completion)));
}

}  // namespace kit::gtk

#include "WebBridge/ImageSize.h"

#include <algorithm>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

void OnSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* size = static_cast<ImageSize*>(data);
    size->width = width;
    size->height = height;
}

}  // namespace

ImageSize ReadImageSize(const std::vector<std::uint8_t>& bytes) {
    ImageSize size;
    if (bytes.empty()) {
        return size;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &size);
    // Feed the bytes in pieces and stop once the header has given the size,
    // so a large image is not decoded whole.
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t offset = 0; offset < bytes.size() && size.width == 0; offset += kChunk) {
        GError* error = nullptr;
        const std::size_t length = std::min(kChunk, bytes.size() - offset);
        if (!gdk_pixbuf_loader_write(loader, bytes.data() + offset, length, &error)) {
            g_clear_error(&error);
            break;
        }
    }
    GError* error = nullptr;
    gdk_pixbuf_loader_close(loader, &error);  // fails for an image cut short on purpose
    g_clear_error(&error);
    g_object_unref(loader);
    if (size.width <= 0 || size.height <= 0) {
        return {};
    }
    return size;
}

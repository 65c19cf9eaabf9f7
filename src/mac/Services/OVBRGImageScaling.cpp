// Image scaling of the file-system service, over gdk-pixbuf. gdk-pixbuf
// writes BMP, JPEG, PNG and TIFF but not GIF, so a ".gif" output answers false.
#include "Services/OVBRGFileSystemDelegate.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "Foundation/PathComponents.h"
#include "Foundation/PlatformText.h"
#include "Util/StringUtils.h"

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// gdk-pixbuf's name of the format that the output extension asks for.
std::optional<std::string> OutputFormat(const std::string& outputPath) {
    const std::string extension = PathExtension(outputPath);
    if (EqualsIgnoreCase(extension, "bmp")) return "bmp";
    if (EqualsIgnoreCase(extension, "jpeg") || EqualsIgnoreCase(extension, "jpg")) return "jpeg";
    if (EqualsIgnoreCase(extension, "png")) return "png";
    if (EqualsIgnoreCase(extension, "tiff")) return "tiff";
    return std::nullopt;  // "gif" included: there is no GIF writer
}

// The new side: double product, single precision, then halves away from zero.
int ScaledSide(double side, float scale) {
    return static_cast<int>(std::round(static_cast<float>(side * static_cast<double>(scale))));
}

}  // namespace

bool OVBRGFileSystemDelegate::scaleImage(const std::string& sourcePath, const std::string& outputPath,
                                         std::int32_t maxWidth, std::int32_t maxHeight) {
    PlatformString source = ToNSString(sourcePath);
    PlatformString output = ToNSString(outputPath);
    if (!source || !output) return false;
    std::optional<std::string> format = OutputFormat(*output);
    if (!format) return false;

    Pixbuf image(gdk_pixbuf_new_from_file(source->c_str(), nullptr));
    if (!image) return false;
    const double width = gdk_pixbuf_get_width(image.get());
    const double height = gdk_pixbuf_get_height(image.get());
    if (width <= maxWidth && height <= maxHeight) return false;

    const float scale = std::min(static_cast<float>(maxWidth / width), static_cast<float>(maxHeight / height));
    const int newWidth = ScaledSide(width, scale);
    const int newHeight = ScaledSide(height, scale);
    if (newWidth < 1 || newHeight < 1) return false;

    // Eight bits per sample, red, green, blue and alpha.
    Pixbuf rgba(gdk_pixbuf_get_has_alpha(image.get()) ? GDK_PIXBUF(g_object_ref(image.get()))
                                                      : gdk_pixbuf_add_alpha(image.get(), FALSE, 0, 0, 0));
    if (!rgba) return false;
    Pixbuf scaled(gdk_pixbuf_scale_simple(rgba.get(), newWidth, newHeight, GDK_INTERP_HYPER));
    if (!scaled) return false;
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(scaled.get(), output->c_str(), format->c_str(), &error, nullptr) != FALSE;
    if (error != nullptr) g_error_free(error);
    return saved;
}

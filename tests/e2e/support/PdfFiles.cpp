/*
 * Makes and measures PDF files with cairo and poppler alone. MakePdf collects cairo's stream
 * output in a string. ReadPdf loads a file into poppler, takes each page's size and passes the
 * page to FindInk, which draws it to an image and fills in the ink box. One pixel stands for one
 * point, so pixel positions serve as points without conversion.
 */
#include "e2e/support/PdfFiles.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>

#include "support/TestSupport.h"

namespace e2e {

std::string MakePdf(int pages, double width, double height) {
    std::string bytes;
    auto write = +[](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &bytes, width, height);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_rectangle(cr, 20, 20, 100, 300);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // cairo writes the end of the document when the surface is finished, which happens as its last
    // reference goes; bytes is complete only after this line.
    cairo_surface_destroy(surface);
    return bytes;
}

namespace {

// Renders the page at one pixel per point on white and boxes its dark pixels.
void FindInk(PopplerPage* page, PdfPage& found) {
    // Rounded up so that a fractional edge is kept: a page 595.28 points wide gets 596 pixels.
    const int width = static_cast<int>(std::ceil(found.width));
    const int height = static_cast<int>(std::ceil(found.height));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    poppler_page_render_for_printing(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // The box starts inside out, so the first dark pixel sets all four sides. Right and bottom lie
    // one past the last dark pixel: the bar of MakePdf gives 20, 20, 120, 320.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            // The low byte of an RGB24 pixel is its blue part; black has 0 there and white 0xff.
            if ((row[x] & 0xff) < 0x80) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    cairo_surface_destroy(image);
    // No dark pixel was met, and the box keeps its zeros.
    if (right < 0) return;
    found.inkLeft = left;
    found.inkTop = top;
    found.inkRight = right;
    found.inkBottom = bottom;
}

}  // namespace

std::optional<std::vector<PdfPage>> ReadPdf(const std::string& path) {
    if (!ostrel::test::FileExists(path)) return std::nullopt;
    const std::string bytes = ostrel::test::ReadWholeFile(path);
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* pdf = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    if (pdf == nullptr) return std::nullopt;
    std::vector<PdfPage> pages;
    for (int i = 0; i < poppler_document_get_n_pages(pdf); ++i) {
        PopplerPage* page = poppler_document_get_page(pdf, i);
        PdfPage found;
        poppler_page_get_size(page, &found.width, &found.height);
        FindInk(page, found);
        pages.push_back(found);
        g_object_unref(page);
    }
    g_object_unref(pdf);
    return pages;
}

}  // namespace e2e

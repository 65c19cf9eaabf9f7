// The page's requests that users wait on. Printing: a 200-page PDF drawn by
// the GTK printer (a GtkPrintOperation exporting to a PDF file, pages turned
// and fitted to the sheet) next to poppler drawing the same pages straight
// into a cairo PDF surface. The sync refresh a window makes each time it
// becomes main: on an unchanged Scrivener project it only compares the
// project's modification time, next to the forced refresh that reads the
// whole project, for projects of 500 and 5,000 items. The printing needs a
// display (run it under xvfb-run).
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/ScrivenerFixture.h"
#include "App/MacDocument.h"
#include "BenchSupport.h"
#include "kit/MainQueue.h"
#include "kit/gtk/GtkServices.h"
#include "kit/gtk/MainQueueBackend.h"

namespace {

// ---- printing

bool DesktopReady() {
    static const bool ready = [] {
        if (std::getenv("DISPLAY") == nullptr) return false;
        setenv("GSETTINGS_BACKEND", "memory", 1);
        gtk_init();
        kit::MainQueue::install(std::make_shared<kit::gtk::MainQueueBackend>());
        return true;
    }();
    return ready;
}

// Portrait pages with a heading and a grid of boxes, as a view prints.
const std::string& PrintJob() {
    static const std::string bytes = [] {
        std::string out;
        auto write = +[](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &out, 595, 842);
        cairo_t* cr = cairo_create(surface);
        for (int page = 0; page < 200; ++page) {
            cairo_move_to(cr, 40, 60);
            cairo_set_font_size(cr, 24);
            cairo_show_text(cr, ("Page " + std::to_string(page + 1)).c_str());
            for (int box = 0; box < 60; ++box) {
                cairo_rectangle(cr, 40 + (box % 6) * 85, 100 + (box / 6) * 70, 75, 55);
                cairo_set_source_rgb(cr, (box % 3) / 3.0, (box % 5) / 5.0, 0.5);
                cairo_fill(cr);
            }
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return out;
    }();
    return bytes;
}

void BM_PrintPdf(benchmark::State& state) {
    if (!DesktopReady()) {
        state.SkipWithError("no display");
        return;
    }
    const bench::TempFolder folder("ostrel-print-bench");
    const std::vector<std::uint8_t> pdf(PrintJob().begin(), PrintJob().end());
    // Landscape paper: every page is turned.
    const kit::PrintInfo info{36, 36, 36, 36, "A4", 595, 842, kit::PrintInfo::Orientation::Landscape};
    for (auto _ : state) {
        kit::gtk::PrinterBackend printer(folder.file("printed.pdf"));
        std::optional<bool> printed;
        printer.printPdf(nullptr, pdf, info, [&](bool ok, const std::string&) { printed = ok; });
        while (!printed) g_main_context_iteration(nullptr, TRUE);
        if (!*printed) {
            state.SkipWithError("nothing printed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pdf.size()));
}
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond);

void BM_PrintPdfPopplerPeer(benchmark::State& state) {
    const bench::TempFolder folder("ostrel-print-bench");
    for (auto _ : state) {
        GBytes* bytes = g_bytes_new(PrintJob().data(), PrintJob().size());
        PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
        g_bytes_unref(bytes);
        cairo_surface_t* surface = cairo_pdf_surface_create(folder.file("peer.pdf").c_str(), 842, 595);
        cairo_t* cr = cairo_create(surface);
        for (int i = 0; i < poppler_document_get_n_pages(document); ++i) {
            PopplerPage* page = poppler_document_get_page(document, i);
            poppler_page_render_for_printing(page, cr);
            cairo_show_page(cr);
            g_object_unref(page);
        }
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        g_object_unref(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PrintJob().size()));
}
BENCHMARK(BM_PrintPdfPopplerPeer)->Unit(benchmark::kMillisecond);

// ---- the sync refresh

using ostrel::test::ScrivItem;
using ostrel::test::ScrivProject;

std::string Uuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-1111-4000-8000-%012X", i, i);
    return text;
}

// A draft folder of scenes with synopses, made once per size.
const ScrivProject& Project(int items) {
    static const bench::TempFolder folder("ostrel-sync-refresh-bench");
    static std::map<int, std::unique_ptr<ScrivProject>> made;
    std::unique_ptr<ScrivProject>& project = made[items];
    if (!project) {
        project = std::make_unique<ScrivProject>(folder.path(), "Refresh" + std::to_string(items));
        ScrivItem draft{Uuid(0), "DraftFolder", "Manuscript", "", "", {}, {}, {}};
        for (int i = 1; i < items; ++i) {
            draft.children.push_back({Uuid(i), "Text", "Scene " + std::to_string(i), "", "",
                                      std::string("The letter arrives late in scene ") + std::to_string(i), {}, {}});
        }
        project->binder = {draft, ScrivItem{Uuid(items), "TrashFolder", "Trash", "", "", {}, {}, {}}};
        project->Write();
    }
    return *project;
}

// A window syncing with the project, without a page.
class SyncingWindow : public MacDocument {
public:
    explicit SyncingWindow(const std::string& project) : MacDocument(std::weak_ptr<DocumentSurroundings>()) {
        syncEnabled_ = true;
        syncApplication_ = kSyncScrivener;
        syncPath_ = project;
    }
};

void SyncRefresh(benchmark::State& state, bool force) {
    static const bench::TempFolder home("ostrel-sync-refresh-home");
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    auto window = std::make_shared<SyncingWindow>(Project(static_cast<int>(state.range(0))).package());
    window->updateSyncProject(true);
    for (auto _ : state) window->updateSyncProject(force);
    state.SetComplexityN(state.range(0));
    window->close();
}

void BM_SyncRefreshUnchangedProject(benchmark::State& state) { SyncRefresh(state, false); }
BENCHMARK(BM_SyncRefreshUnchangedProject)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SyncRefreshForcedReadPeer(benchmark::State& state) { SyncRefresh(state, true); }
BENCHMARK(BM_SyncRefreshForcedReadPeer)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

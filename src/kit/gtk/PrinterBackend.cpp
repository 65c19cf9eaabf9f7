// Printing a PDF: poppler reads the document, a GtkPrintOperation asks for
// one page after the other and each is drawn with poppler's printing render
// into the operation's cairo context, in points.
#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>

#include "kit/MainQueue.h"
#include "kit/gtk/GtkServices.h"
#include "kit/gtk/WindowBackend.h"

namespace kit::gtk {

// Shared by the backend and its jobs, so a job that ends late can still store its settings.
struct PrinterBackend::State {
    ~State() {
        if (settings != nullptr) g_object_unref(settings);
    }
    // An owned reference, null until a job has been printed.
    GtkPrintSettings* settings = nullptr;
};

namespace {

// Everything one print job needs. The operation owns it as object data, so it lives as long as the
// signal handlers that use it.
struct Job {
    ~Job() {
        if (document != nullptr) g_object_unref(document);
    }

    // Once: the completion goes to the main queue.
    void finish(bool printed, std::string error) {
        // A job that ends inside run can get here twice, from "done" and from printPdf after run
        // returns; the second call does nothing.
        if (finished) return;
        finished = true;
        if (!completion) return;
        // The completion and error move into the task, so the job may be deleted before the task
        // runs.
        MainQueue::shared()->post([completion = std::move(completion), printed, error = std::move(error)] {
            completion(printed, error);
        });
    }

    PopplerDocument* document = nullptr;
    Printer::Completion completion;
    std::shared_ptr<PrinterBackend::State> state;
    bool finished = false;
    bool running = true;  // inside gtk_print_operation_run
};

// Paper and margins are in points, and the caller owns the result. The size is set as a custom
// paper, whatever its name, so the given width and height hold.
GtkPageSetup* PageSetupFor(const PrintInfo& info) {
    GtkPageSetup* setup = gtk_page_setup_new();
    const std::string name = info.paperName.empty() ? std::string("custom") : info.paperName;
    GtkPaperSize* paper =
        gtk_paper_size_new_custom(name.c_str(), name.c_str(), info.paperWidth, info.paperHeight, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_top_margin(setup, info.topMargin, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, info.bottomMargin, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, info.leftMargin, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, info.rightMargin, GTK_UNIT_POINTS);
    gtk_page_setup_set_orientation(setup, info.orientation == PrintInfo::Orientation::Landscape
                                              ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                              : GTK_PAGE_ORIENTATION_PORTRAIT);
    return setup;
}

// Draws one page, centred and shrunk to fit if need be. Both GTK and poppler count pages from 0.
void OnDrawPage(GtkPrintOperation*, GtkPrintContext* context, int pageNumber, gpointer data) {
    auto* job = static_cast<Job*>(data);
    PopplerPage* page = poppler_document_get_page(job->document, pageNumber);
    if (page == nullptr) return;
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(page, &pageWidth, &pageHeight);
    const double width = gtk_print_context_get_width(context);
    const double height = gtk_print_context_get_height(context);
    // A page lying the other way than the paper is turned a quarter.
    const bool turn = pageWidth != pageHeight && width != height && (pageWidth > pageHeight) != (width > height);
    const double drawnWidth = turn ? pageHeight : pageWidth;
    const double drawnHeight = turn ? pageWidth : pageHeight;
    double scale = 1.0;
    // Pages are shrunk but never enlarged. A page of 800 by 1000 on an area of 400 by 600 gets
    // min(1, 0.5, 0.6) = 0.5, is drawn 400 by 500, and the translation below puts it at (0, 50).
    if (drawnWidth > 0 && drawnHeight > 0) scale = std::min({1.0, width / drawnWidth, height / drawnHeight});
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    cairo_save(cr);
    cairo_translate(cr, (width - drawnWidth * scale) / 2, (height - drawnHeight * scale) / 2);
    cairo_scale(cr, scale, scale);
    if (turn) {
        // The rotation sends a point (x, y) to (-y, x), which lies left of the origin; the shift
        // by pageHeight brings it back to (pageHeight - y, x). The page's top left corner ends up
        // at the top right.
        cairo_translate(cr, pageHeight, 0);
        cairo_rotate(cr, M_PI / 2);
    }
    poppler_page_render_for_printing(page, cr);
    cairo_restore(cr);
    g_object_unref(page);
}

// Turns the operation's result into the job's one completion call. runError is what run reported,
// and null when called from "done".
void Finish(GtkPrintOperation* operation, GtkPrintOperationResult result, const GError* runError, Job& job) {
    switch (result) {
        case GTK_PRINT_OPERATION_RESULT_APPLY:
            if (GtkPrintSettings* used = gtk_print_operation_get_print_settings(operation)) {
                // The new reference is taken before the old one is dropped, as both may be the
                // same object: printPdf hands the stored settings to the operation.
                g_object_ref(used);
                if (job.state->settings != nullptr) g_object_unref(job.state->settings);
                job.state->settings = used;
            }
            job.finish(true, {});
            break;
        case GTK_PRINT_OPERATION_RESULT_CANCEL:
            job.finish(false, "cancelled");
            break;
        case GTK_PRINT_OPERATION_RESULT_ERROR: {
            GError* error = nullptr;
            gtk_print_operation_get_error(operation, &error);
            // The operation's own error comes first, then the one from run, then a fixed text.
            const GError* shown = error != nullptr ? error : runError;
            job.finish(false, shown != nullptr ? shown->message : "the print operation failed");
            if (error != nullptr) g_error_free(error);
            break;
        }
        case GTK_PRINT_OPERATION_RESULT_IN_PROGRESS:
            break;
    }
}

// Runs inside run for a job that ends there, and later for an asynchronous one. The unref has to
// come last, since the job goes with the operation.
void OnDone(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    Finish(operation, result, nullptr, *job);
    // An operation that went on after run returned is let go here.
    if (!job->running) g_object_unref(operation);
}

}  // namespace

PrinterBackend::PrinterBackend(std::optional<std::string> exportPath)
    : exportPath_(std::move(exportPath)), state_(std::make_shared<State>()) {}

void PrinterBackend::printPdf(const std::shared_ptr<Window>& parent, std::vector<std::uint8_t> pdf,
                              const PrintInfo& info, Completion completion) {
    auto* job = new Job;
    job->completion = std::move(completion);
    job->state = state_;
    // The bytes are copied, so the document does not depend on pdf, which ends with this call
    // while an asynchronous job may still be drawing.
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    GError* error = nullptr;
    job->document = LooksLikePdf(pdf) ? poppler_document_new_from_bytes(bytes, nullptr, &error) : nullptr;
    g_bytes_unref(bytes);
    const int pages = job->document != nullptr ? poppler_document_get_n_pages(job->document) : 0;
    // Also ends a document that opens but has no pages. No operation owns the job yet, so it is
    // deleted by hand.
    if (pages <= 0) {
        job->finish(false, error != nullptr ? error->message : "the document is no PDF");
        if (error != nullptr) g_error_free(error);
        delete job;
        return;
    }

    GtkPrintOperation* operation = gtk_print_operation_new();
    g_object_set_data_full(G_OBJECT(operation), "ostrel-print-job", job, [](gpointer p) { delete static_cast<Job*>(p); });
    GtkPageSetup* setup = PageSetupFor(info);
    gtk_print_operation_set_default_page_setup(operation, setup);
    g_object_unref(setup);
    if (state_->settings != nullptr) gtk_print_operation_set_print_settings(operation, state_->settings);
    gtk_print_operation_set_n_pages(operation, pages);
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    // Lets run return IN_PROGRESS while the job goes on; "done" then finishes it and releases the
    // operation.
    gtk_print_operation_set_allow_async(operation, TRUE);
    g_signal_connect(operation, "draw-page", G_CALLBACK(OnDrawPage), job);
    g_signal_connect(operation, "done", G_CALLBACK(OnDone), job);
    GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
    if (exportPath_) {
        gtk_print_operation_set_export_filename(operation, exportPath_->c_str());
        action = GTK_PRINT_OPERATION_ACTION_EXPORT;
    }
    // A null parent, or one that is no WindowBackend, leaves the operation without a parent
    // window.
    auto window = std::dynamic_pointer_cast<WindowBackend>(parent);
    const GtkPrintOperationResult result =
        gtk_print_operation_run(operation, action, window ? window->gtkWindow() : nullptr, &error);
    // Changed only after run has returned, so that a "done" from inside run leaves the operation's
    // reference to the unref below.
    job->running = false;
    if (result == GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) return;  // "done" ends it
    Finish(operation, result, error, *job);
    if (error != nullptr) g_error_free(error);
    g_object_unref(operation);
}

}  // namespace kit::gtk

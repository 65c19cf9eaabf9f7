#pragma once
// Printing the pages of a PDF document, and the application's shared print
// settings that each print job starts from and leaves its changes in.
//
// The GTK backend draws the PDF's pages with poppler into a
// GtkPrintOperation (the print dialog, modal for the parent window; or, for
// tests, straight into a PDF file); HeadlessPrinter records each job.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Window;

// Sizes and margins in points (1/72 inch).
struct PrintInfo {
    enum class Orientation { Portrait, Landscape };

    double topMargin = 72;
    double bottomMargin = 72;
    double leftMargin = 72;
    double rightMargin = 72;
    // The paper's name as the page gives it ("A4", "Letter").
    std::string paperName = "A4";
    // The sheet as it comes out of the printer, upright; landscape turns the
    // page on it.
    double paperWidth = 595.0;
    double paperHeight = 842.0;
    Orientation orientation = Orientation::Portrait;

    bool operator==(const PrintInfo&) const = default;
};

class Printer {
public:
    // Whether the pages went to the printer (or the file), else why not.
    // Called once, on the main thread, after printPdf has returned.
    using Completion = std::function<void(bool printed, const std::string& error)>;

    virtual ~Printer() = default;

    // Prints every page of the PDF with the settings, each page turned to
    // the paper's orientation when it lies the other way and made smaller
    // when it does not fit between the margins. Bytes that are no PDF print
    // nothing. The completion may be empty.
    virtual void printPdf(const std::shared_ptr<Window>& parent, std::vector<std::uint8_t> pdf,
                          const PrintInfo& info, Completion completion) = 0;

    // The application's print settings (any thread).
    static PrintInfo sharedPrintInfo();
    static void setSharedPrintInfo(const PrintInfo& info);

    static std::shared_ptr<Printer> shared();
    static std::shared_ptr<Printer> install(std::shared_ptr<Printer> printer);
};

// Whether the bytes begin as a PDF file does ("%PDF-").
bool LooksLikePdf(const std::vector<std::uint8_t>& bytes);

}  // namespace kit

// The GTK printer exporting to a PDF file: the sheet the settings describe,
// pages turned to the paper's orientation and made to fit between the
// margins, and bytes that are no PDF printing nothing.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "e2e/support/PdfFiles.h"
#include "e2e/support/TestDesktop.h"
#include "e2e/support/Waiting.h"
#include "kit/gtk/Backends.h"
#include "kit/gtk/GtkServices.h"
#include "support/TestSupport.h"

namespace {

using e2e::RunMainLoopUntil;
using Orientation = kit::PrintInfo::Orientation;

class PrinterBackendTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static e2e::TestDesktop desktop;
        desktop.apply();
        kit::gtk::PrepareLocale();
        gtk_init();
        kit::gtk::InstallBackends("com.tindlewick.OstrelSendral.PrinterTest");
    }

    // Prints and waits for the completion.
    std::pair<bool, std::string> Print(const std::string& pdf, const kit::PrintInfo& info) {
        std::optional<std::pair<bool, std::string>> outcome;
        kit::gtk::PrinterBackend printer(path_);
        printer.printPdf(nullptr, std::vector<std::uint8_t>(pdf.begin(), pdf.end()), info,
                         [&](bool printed, const std::string& error) { outcome.emplace(printed, error); });
        EXPECT_FALSE(outcome.has_value());  // after the call has returned
        EXPECT_TRUE(RunMainLoopUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::make_pair(false, std::string("no answer")));
    }

    ostrel::test::TempDir dir_;
    std::string path_ = dir_.file("printed.pdf");
};

TEST_F(PrinterBackendTest, PagesAreTurnedToThePaperAndFitBetweenTheMargins) {
    struct Case {
        double pageWidth, pageHeight;
        Orientation orientation;
        double sheetWidth, sheetHeight;
        // The bar (100 x 300 points at 20, 20 on the page) as it lands on the sheet.
        double left, top, right, bottom;
    };
    const Case cases[] = {
        // Upright on upright paper: centred between 36-point margins, unscaled.
        {300, 400, Orientation::Portrait, 612, 792, 176, 216, 276, 516},
        // Upright on turned paper: turned a quarter, the bar lies across.
        {300, 400, Orientation::Landscape, 792, 612, 276, 176, 576, 276},
        // Twice the printable height: half the size.
        {600, 1440, Orientation::Portrait, 612, 792, 166, 46, 216, 196},
    };
    for (const Case& c : cases) {
        const kit::PrintInfo info{36, 36, 36, 36, "Letter", 612, 792, c.orientation};
        const auto [printed, error] = Print(e2e::MakePdf(2, c.pageWidth, c.pageHeight), info);
        EXPECT_TRUE(printed) << error;
        const auto pages = e2e::ReadPdf(path_);
        ASSERT_TRUE(pages.has_value());
        ASSERT_EQ(pages->size(), 2u);
        for (const e2e::PdfPage& page : *pages) {
            EXPECT_NEAR(page.width, c.sheetWidth, 0.5);
            EXPECT_NEAR(page.height, c.sheetHeight, 0.5);
            EXPECT_NEAR(page.inkLeft, c.left, 2) << c.pageWidth << "x" << c.pageHeight;
            EXPECT_NEAR(page.inkTop, c.top, 2);
            EXPECT_NEAR(page.inkRight, c.right, 2);
            EXPECT_NEAR(page.inkBottom, c.bottom, 2);
        }
    }
}

TEST_F(PrinterBackendTest, BytesThatAreNoPdfPrintNothing) {
    for (const std::string& bytes : {std::string("<html>not a pdf</html>"), std::string("%PDF-1.4 broken"),
                                    std::string()}) {
        const auto [printed, error] = Print(bytes, kit::PrintInfo{});
        EXPECT_FALSE(printed);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(ostrel::test::FileExists(path_));
    }
}

}  // namespace

#pragma once
// PDF files for the print tests: written with cairo, read back with poppler
// (page sizes, and where each page's ink lies), never through the program.
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// pages pages of width x height points, each with one black bar filling
// x 20..120, y 20..320 (from the top left).
std::string MakePdf(int pages, double width, double height);

struct PdfPage {
    double width = 0;
    double height = 0;
    // The box around the page's dark pixels, in points from the top left;
    // all 0 when the page is blank.
    double inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
};

// The pages of the PDF file; none while it is missing or cannot be read whole.
std::optional<std::vector<PdfPage>> ReadPdf(const std::string& path);

}  // namespace e2e

#pragma once
// A printer that prints nothing: it records each job with its settings and
// answers it on the main queue, printed when the bytes look like a PDF.
#include <mutex>

#include "kit/Printer.h"

namespace kit {

class HeadlessPrinter : public Printer {
public:
    struct Job {
        std::weak_ptr<Window> parent;
        std::vector<std::uint8_t> pdf;
        PrintInfo info;
        bool printed = false;
    };

    void printPdf(const std::shared_ptr<Window>& parent, std::vector<std::uint8_t> pdf, const PrintInfo& info,
                  Completion completion) override;

    std::vector<Job> jobs() const;

private:
    mutable std::mutex mutex_;
    std::vector<Job> jobs_;
};

}  // namespace kit

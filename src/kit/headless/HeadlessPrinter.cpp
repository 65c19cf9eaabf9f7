/*
 * Checks the bytes, records the job, then posts the answer; a job that fails the check is recorded
 * too, with printed false.
 */
#include "kit/headless/HeadlessPrinter.h"

#include "kit/MainQueue.h"

namespace kit {

void HeadlessPrinter::printPdf(const std::shared_ptr<Window>& parent, std::vector<std::uint8_t> pdf,
                               const PrintInfo& info, Completion completion) {
    // Has to come before the move below, which takes the bytes out of pdf.
    const bool printed = LooksLikePdf(pdf);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back({parent, std::move(pdf), info, printed});
    }
    if (!completion) return;
    MainQueue::shared()->post([completion = std::move(completion), printed] {
        completion(printed, printed ? std::string() : std::string("the document is no PDF"));
    });
}

std::vector<HeadlessPrinter::Job> HeadlessPrinter::jobs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
}

}  // namespace kit

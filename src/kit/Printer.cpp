/*
 * Keeps the application's print settings behind a mutex, leaves the shared printer to
 * SharedService, and recognises PDF data by its first bytes.
 */
#include "kit/Printer.h"

#include <mutex>

#include "kit/SharedService.h"

namespace kit {

namespace {

using SharedPrinter = SharedService<Printer>;

std::mutex& PrintInfoMutex() {
    static std::mutex mutex;
    return mutex;
}

PrintInfo& StoredPrintInfo() {
    static PrintInfo info;
    return info;
}

}  // namespace

// Returns a copy taken under the lock; changing it affects nobody until setSharedPrintInfo stores
// it.
PrintInfo Printer::sharedPrintInfo() {
    std::lock_guard<std::mutex> lock(PrintInfoMutex());
    return StoredPrintInfo();
}

void Printer::setSharedPrintInfo(const PrintInfo& info) {
    std::lock_guard<std::mutex> lock(PrintInfoMutex());
    StoredPrintInfo() = info;
}

std::shared_ptr<Printer> Printer::shared() { return SharedPrinter::get(); }

std::shared_ptr<Printer> Printer::install(std::shared_ptr<Printer> printer) {
    return SharedPrinter::install(std::move(printer));
}

bool LooksLikePdf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kSignature[] = "%PDF-";
    // sizeof counts the closing zero, so 6 - 1 = 5 bytes are needed and compared; shorter or empty
    // input is no PDF.
    if (bytes.size() < sizeof(kSignature) - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof(kSignature); ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(kSignature[i])) return false;
    }
    return true;
}

}  // namespace kit

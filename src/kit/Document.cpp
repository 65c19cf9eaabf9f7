#include "kit/Document.h"

#include <sys/stat.h>

#include "kit/DocumentController.h"
#include "kit/Window.h"

namespace kit {

std::string Document::displayName() const {
    if (!fileURL_) {
        return untitledNumber_ <= 1 ? std::string("Untitled") : "Untitled " + std::to_string(untitledNumber_);
    }
    const std::string& path = *fileURL_;
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

void Document::close() {
    if (auto window = windowForSheet()) window->close();
    if (DocumentController* controller = DocumentController::sharedDocumentController()) {
        controller->removeDocument(*this);
    }
}

std::optional<Document::Date> FileModificationDate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Document::Date(std::chrono::duration_cast<Document::Date::duration>(since));
}

}  // namespace kit

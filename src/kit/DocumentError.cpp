#include "kit/DocumentError.h"

#include <locale.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kit {

namespace {

// The system's text in English: the process may run under any locale, and
// the text must not follow it.
std::string SystemText(int error) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) return "Error " + std::to_string(error);
    return ::strerror_l(error, c);
}

}  // namespace

std::string SystemErrorReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "The disk is full.";
        case EACCES:
        case EPERM:
        case EROFS:
            return "You do not have permission to save in this folder.";
        case ENOENT:
        case ESTALE:
            return "The file or its folder no longer exists.";
        default:
            return SystemText(error) + ".";
    }
}

DocumentError SystemError(int error, std::string description) {
    return {kSystemErrorDomain, error, std::move(description), SystemErrorReason(error)};
}

}  // namespace kit

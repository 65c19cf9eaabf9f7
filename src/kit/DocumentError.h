#pragma once
// The failures of documents and their files as the user is told of them, and
// the one place where a system error (an errno value) becomes those words.
#include <string>

namespace kit {

// A failure to open, read or write a document, as the user is told of it.
struct DocumentError {
    std::string domain;
    long code = 0;
    std::string description;
    std::string failureReason;
};

// The domain of an error whose code is the system's (an errno value).
inline constexpr const char* kSystemErrorDomain = "POSIX";

// Why a file could not be written, for the user, by the system's error: the
// disk is full (ENOSPC, EDQUOT), the user may not write there (EACCES,
// EPERM, EROFS), the file or its folder is gone (ENOENT, ESTALE); any other
// reason in the system's own words, the same whatever the process locale.
std::string SystemErrorReason(int error);

// A failure of the system call behind description ("The document "Plan"
// could not be saved."), with the reason above.
DocumentError SystemError(int error, std::string description);

}  // namespace kit

#pragma once
// Errors of the program's own domain about a file.
#include <string>

inline constexpr char kOstrelErrorDomain[] = "OSTREL_ERROR_DOMAIN";

struct FileError {
    std::string domain;
    long code = 0;
    std::string description;
    std::string filePath;
};

// The message of a code: 5001 not found, 5002 unknown format, 5003 made by a
// newer version; any other code is an unknown error.
std::string errorStringForCode(long code);
FileError errorForUrl(const std::string& path, long code);
FileError errorForUrl(const std::string& path, long code, const std::string& description);

/*
 * Builds the error values the program reports about a file. The two-argument errorForUrl looks up
 * the message for its code and passes it to the three-argument form, which fills in the domain and
 * path; a caller with its own wording uses that form directly.
 */
#include "Foundation/ErrorExtensions.h"

std::string errorStringForCode(long code) {
    switch (code) {
        case 5001:
            return "The file could not be found";
        case 5002:
            return "The file could not be opened because Ostrel Sendral does not recognise its file format";
        case 5003:
            return "This file was created by a newer version of Ostrel Sendral and cannot be opened. Please "
                   "update to the latest version of Ostrel Sendral.";
        default:
            return "An unknown error has occurred";
    }
}

FileError errorForUrl(const std::string& path, long code) { return errorForUrl(path, code, errorStringForCode(code)); }

FileError errorForUrl(const std::string& path, long code, const std::string& description) {
    return FileError{kOstrelErrorDomain, code, description, path};
}

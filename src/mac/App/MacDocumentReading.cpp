// Taking a file into the window. Only the framework's part is here so far:
// the file is taken as the window's own and the window shows it; reading
// its veradure, the version gates and the page's data follow.
#include "App/MacDocument.h"

#include <sys/stat.h>

#include "App/DocumentTypes.h"
#include "Foundation/PathComponents.h"
#include "Util/StringUtils.h"
#include "kit/DocumentController.h"
#include "kit/Log.h"

namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

bool MacDocument::readFromURL(const std::string& path, const std::string& type, kit::DocumentError* error) {
    kit::Log("MacDocument: readFromURL:... before self.isFileLoaded = " + Flag(isFileLoaded_) +
             ", self.isFileSelected = " + Flag(isFileSelected_) + ", _reactIsInitialized = " + Flag(reactIsInitialized_));
    struct stat info {};
    const bool known = type == kVeradureArchiveType || type == kVeradureZipType || type == kStandardFormatType;
    if (!known || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string reason = known ? "The selected file does not appear to be valid"
                                         : "The selected file is not a recognised veradure format";
        if (error) *error = {"OstrelSendral", 1001, reason, reason};
        setFileURL(std::nullopt);
        return false;
    }
    isFileSelected_ = true;
    setIsFileLoaded(true);
    lastFileReadDate_ = fileModificationDate();
    return true;
}

void MacDocument::openVeradureAtPath(const std::string& path) {
    const std::string extension = ToLower(PathExtension(path));
    const std::string type = extension == "ostrelzip" ? kVeradureZipType
                             : extension == "tsf"     ? kStandardFormatType
                                                      : kVeradureArchiveType;
    setFileURL(path);
    setFileType(type);
    setFileModificationDate(kit::FileModificationDate(path));
    lastFileReadDate_ = fileModificationDate();
    kit::DocumentError error;
    if (!readFromURL(path, type, &error)) kit::DocumentController::presentError(error, mainWindow());
}

void MacDocument::webAppMajorDataError() {}

void MacDocument::webAppOpenExampleVeradure(const std::string&, bool) {}

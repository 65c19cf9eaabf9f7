// Giving the veradure back: the write the document system runs (on its
// saving thread for autosaves) and the hand-off of each saved file to the
// backup worker.
#include "App/MacDocument.h"

#include <cstdio>

#include "App/DocumentSurroundings.h"
#include "App/DocumentTypes.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Foundation/PathComponents.h"
#include "Util/SafeFiles.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

namespace {

constexpr std::chrono::milliseconds kBackupHandOffDelay{500};

std::string Seconds(std::chrono::system_clock::time_point date) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", std::chrono::duration<double>(date.time_since_epoch()).count());
    return text;
}

kit::DocumentError WriteError(const std::string& description) {
    return {"OstrelSendral", 0, description, description};
}

}  // namespace

void MacDocument::prepareToWrite(const std::string&, kit::SaveOperation) {
    // The write works on this copy: pushes may replace jsonData_ meanwhile.
    writeSnapshot_ = jsonData_ ? std::make_shared<const std::string>(*jsonData_) : nullptr;
}

bool MacDocument::writeToURL(const std::string& path, const std::string& type, kit::DocumentError* error,
                             std::optional<Date>* modificationDate) {
    const std::shared_ptr<const std::string> json = writeSnapshot_;
    if (!json || json->empty()) {
        kit::Log("writeToURL called with no data to save. Refusing in case we overwrite some real data.");
        return false;
    }
    scheduleUpdateBackupManagerForFile();
    if (type == kVeradureZipType) {
        kit::Log("Still being asked to write an old-style file. Should prevent this from happening");
        return false;
    }
    if (type == kStandardFormatType) {
        kit::Log("Being asked to autosave a standard format file. Should prevent this from happening");
        return false;
    }
    if (type != kVeradureArchiveType || !veradureArchiver_) return false;
    // The document's lock is held already; taken again here so that no call
    // of the main thread comes between the update and the copy.
    std::lock_guard<std::recursive_mutex> hold(*documentLock());
    // A failed update would copy the previous veradure over the file.
    if (!veradureArchiver_->updateVeradureJson(*json)) {
        if (error) *error = WriteError("The document could not be saved: its data could not be stored.");
        return false;
    }
    const auto now = std::chrono::system_clock::now();
    kit::Log("MacDocument: writeToUrl: updating file modification date to: " + Seconds(now));
    int failure = 0;
    const std::optional<Date> written = ReplaceFileWithCopy(veradureArchiver_->currentPath(), path, now, &failure);
    if (!written) {
        if (error) {
            *error = kit::SystemError(failure, "The document \"" + LastPathComponent(path) + "\" could not be saved.");
        }
        return false;
    }
    // The date the copy was given as the file system keeps it: a look at
    // the file now could already see another program's save.
    if (modificationDate) *modificationDate = written;
    return true;
}

void MacDocument::didWrite(const std::string&, const std::string&, kit::SaveOperation operation, bool success,
                           const std::optional<Date>& modificationDate) {
    writeSnapshot_.reset();
    // The date as the file system keeps it, so the window's own write never
    // passes for a change by someone else.
    if (success && operation != kit::SaveOperation::SaveTo) lastFileReadDate_ = modificationDate;
}

void MacDocument::fileURLDidChange() {
    if (mainWindow_) updateWindowTitleControls();
}

void MacDocument::scheduleUpdateBackupManagerForFile() {
    kit::MainQueue::shared()->post([weak = weakSelf()] {
        if (auto self = weak.lock()) self->scheduleUpdateBackupManagerOnMainThread();
    });
}

void MacDocument::scheduleUpdateBackupManagerOnMainThread() {
    kit::MainQueue::shared()->postDelayed(kBackupHandOffDelay, [weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) self->updateBackupManagerForFile();
    });
}

void MacDocument::updateBackupManagerForFile() {
    if (!isSavedToUserChosenPath()) return;
    const std::shared_ptr<DocumentSurroundings> around = surroundings();
    AutoBackupManagerBridge* backups = around ? around->backupManager() : nullptr;
    if (!backups) return;
    kit::Log("MacDocument: the saved file goes to the backup worker");
    backups->fileUpdatedWithOriginalPath(*fileURL());
}

bool MacDocument::isSavedToUserChosenPath() const {
    return fileURL() && !isDraft() && !documentIsReadOnly() && !isInVersionBrowser_;
}

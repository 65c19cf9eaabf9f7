// Taking a veradure into the window: reading by document type, the version
// gates and read-only mode, examples and files asked for by the page, the
// check after another program changed the file and the revert that follows,
// and the way out when the page reports that its data is damaged.
#include "App/MacDocument.h"

#include <cinttypes>
#include <cstdio>

#include "App/AlertTexts.h"
#include "App/DocumentTypes.h"
#include "App/LinkOpening.h"
#include "App/DocumentSurroundings.h"
#include "App/MacAppServices.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Foundation/DetectedTextEncoding.h"
#include "Foundation/PathComponents.h"
#include "Services/ProgramSettings.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "WebBridge/PreferenceKeys.h"
#include "kit/Application.h"
#include "kit/DocumentController.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"
#include "kit/UserDefaults.h"

namespace {

// The comparison is "less than": a file of version 10 gets a special backup when it is read, one
// of version 11 does not.
constexpr std::int64_t kSpecialBackupBelowVersion = 11;
constexpr std::chrono::milliseconds kOutsideChangeCheckDelay{500};
constexpr char kErrorDomain[] = "OstrelSendral";
constexpr long kReadErrorCode = 1001;
constexpr char kNotValid[] = "The selected file does not appear to be valid";
constexpr char kNotRecognised[] = "The selected file is not a recognised veradure format";
constexpr char kTooNew[] =
    "The selected file was created with a newer version of Ostrel Sendral. Please update and try again.";
// Starts with a slash because webAppMajorDataError strips the slashes at the end of the site's
// address before joining the two.
constexpr char kDataErrorArticle[] = "/article/266-error-3091-recovery-steps";

std::string Flag(bool value) { return value ? "1" : "0"; }

// Seconds since 1970, as the log lines give dates.
std::string Seconds(const std::optional<kit::Document::Date>& date) {
    if (!date) return "(none)";
    // Counting in double keeps the fraction that a whole-second cast would drop; one and a half
    // seconds after the epoch is logged as 1.500000.
    const double seconds = std::chrono::duration<double>(date->time_since_epoch()).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

AutoBackupManagerBridge* BackupManager(const MacDocument& document) {
    const std::shared_ptr<DocumentSurroundings> around = document.surroundings();
    return around ? around->backupManager() : nullptr;
}

bool SaveSpecialBackupOfFile(const MacDocument& document, const std::string& path) {
    AutoBackupManagerBridge* backups = BackupManager(document);
    const bool saved = backups && backups->saveSpecialBackupOfFile(path);
    if (!saved) kit::Log("MacDocument: no special backup could be made of a file");
    return saved;
}

}  // namespace

// ---- Reading

bool MacDocument::readFromURL(const std::string& path, const std::string& type, kit::DocumentError* error) {
    kit::Log("MacDocument: readFromURL:" + path + "... before self.isFileLoaded = " + Flag(isFileLoaded_) +
             ", self.isFileSelected = " + Flag(isFileSelected_) + ", _reactIsInitialized = " +
             Flag(reactIsInitialized_) + "; Trace: " + readTrace_);
    std::optional<std::string> json;
    std::int64_t version = 0;
    bool isVersion2 = false;
    bool isStandardFormat = false;
    if (type == kVeradureArchiveType) {
        if (veradureArchiver_ && veradureArchiver_->loadUnknownFile(path, &isVersion2)) {
            json = veradureArchiver_->readVeradureJson();
            version = veradureArchiver_->getFileVersion();
        }
        if (!json || json->empty()) return handleReadFailureWithReason(kNotValid, error);
    } else if (type == kVeradureZipType) {
        if (veradureArchiver_ && veradureArchiver_->loadV2Zip(path)) json = veradureArchiver_->readVeradureJson();
        if (!json || json->empty()) return handleReadFailureWithReason(kNotValid, error);
        isVersion2 = true;
        setFileURL(std::nullopt);
        setFileType(kVeradureArchiveType);
    } else if (type == kStandardFormatType) {
        const std::optional<std::string> bytes = ReadFileContents(path);
        if (bytes) json = TextWithDetectedEncoding(*bytes);
        if (!json || json->empty()) return handleReadFailureWithReason(kNotValid, error);
        isStandardFormat = true;
        setFileURL(std::nullopt);
        setFileType(kVeradureArchiveType);
    } else {
        return handleReadFailureWithReason(kNotRecognised, error);
    }

    if (loadingExample_) {
        setFileURL(std::nullopt);
        setFileType(kVeradureArchiveType);
        didOpenExample_ = true;
    }
    if (initialVeradureDataSent_ && jsonData_ && *json == *jsonData_) {
        // Nothing new for the page; the date moves on all the same, so that
        // the same change is not taken for a new one again.
        lastFileReadDate_ = fileModificationDate();
        return true;
    }
    if (version < kSpecialBackupBelowVersion) SaveSpecialBackupOfFile(*this, path);

    isFileVersionReadOnly_ = false;
    if (!loadingExample_) {
        MacAppServices* services = appServices();
        const std::int64_t editor = services ? services->licensedEditorFileVersion() : version;
        const std::int64_t reader = services ? services->licensedReaderFileVersion() : version;
        if (version > editor) {
            if (version > reader) {
                kit::Log("MacDocument: Opening newer file than supported");
                return handleReadFailureWithReason(kTooNew, error);
            }
            enterReadOnlyModeForFile();
        }
    }

    storeJsonData(std::move(json), isVersion2, isStandardFormat);
    isFileSelected_ = true;
    setIsFileLoaded(!dataIsV2_);
    updateIsReadOnly();
    if (reactIsInitialized_ && !isFileVersionReadOnly_) sendInitialData();
    lastFileReadDate_ = fileModificationDate();
    kit::Log("MacDocument:readFromURL: updating self.lastFileReadDate to " + Seconds(lastFileReadDate_));
    return true;
}

// Always returns false, so readFromURL can return its result directly. The URL is dropped as well,
// so the window does not stay tied to a file it could not read. The error may be null.
bool MacDocument::handleReadFailureWithReason(const std::string& reason, kit::DocumentError* error) {
    if (error) *error = {kErrorDomain, kReadErrorCode, reason, reason};
    setFileURL(std::nullopt);
    return false;
}

// The two flags describe the JSON, so the three are replaced together and never one by one.
void MacDocument::storeJsonData(std::optional<std::string> json, bool isVersion2, bool isStandardFormat) {
    jsonData_ = std::move(json);
    dataIsV2_ = isVersion2;
    dataIsStandardFormat_ = isStandardFormat;
}

// Reads a file into this window. The type comes from the extension without regard to case, so
// "Plan.TSF" is read as the standard format; any other extension is tried as an archive and left
// to the archiver to judge.
void MacDocument::openVeradureAtPath(const std::string& path) {
    const std::string extension = ToLower(PathExtension(path));
    const std::string type = extension == "ostrelzip" ? kVeradureZipType
                             : extension == "tsf"     ? kStandardFormatType
                                                      : kVeradureArchiveType;
    // URL, type and date come before the read: readFromURL may clear the URL and change the type
    // for formats that are not saved back, and setting them afterwards would undo that.
    setFileURL(path);
    setFileType(type);
    setFileModificationDate(kit::FileModificationDate(path));
    lastFileReadDate_ = fileModificationDate();
    kit::DocumentError error;
    // Names the caller in the log line at the start of readFromURL. It is put back right after,
    // whether or not the read succeeded, so later reads are not logged under this name.
    readTrace_ = "openVeradureAtPath";
    const bool read = readFromURL(path, type, &error);
    readTrace_ = "document system";
    if (!read) kit::DocumentController::presentError(error, mainWindow());
}

void MacDocument::webAppOpenExampleVeradure(const std::string& exampleName, bool suppressTutorial) {
    const std::shared_ptr<DocumentSurroundings> around = surroundings();
    const std::optional<std::string> example = around ? around->extractExampleFileWithName(exampleName) : std::nullopt;
    if (example) {
        loadingExample_ = true;
        suppressTutorial_ = suppressTutorial;
        setFileURL(*example);
        setFileType(kVeradureArchiveType);
        setFileModificationDate(std::chrono::system_clock::now());
        kit::DocumentError ignored;
        readTrace_ = "webAppOpenExampleVeradure";
        readFromURL(*example, kVeradureArchiveType, &ignored);
        readTrace_ = "document system";
        loadingExample_ = false;
    } else {
        kit::Log("MacDocument: the example could not be extracted");
    }
    if (MacAppServices* services = appServices()) {
        services->sendFileCreatedAnalytics(
            kit::UserDefaults::standard()->stringForKey(std::string(kAnalyticsUserIdKey)));
    }
}

// Unlike openVeradureAtPath, which reads into this window, this leaves the opening to the document
// controller.
bool MacDocument::webAppOpenVeradureAtPath(const std::string& path) {
    if (kit::DocumentController* controller = kit::DocumentController::sharedDocumentController()) {
        controller->openDocumentWithContentsOfURL(path, true, nullptr);
    }
    return true;
}

bool MacDocument::webAppShowOpenDialog() {
    kit::Application::shared()->sendAction("openDocument:", 0);
    return true;
}

// ---- Read-only mode for a newer file

void MacDocument::enterReadOnlyModeForFile() {
    // Set at once, because readFromURL tests it before it sends data. isFileReadOnly_ follows
    // later, in the block that enterReadOnlyMode posts.
    isFileVersionReadOnly_ = true;
    enterReadOnlyMode();
    // Posted and not shown directly: during the read isFileSelected_ may still be false, and
    // showReadOnlyModeForFileMessage would return without a word.
    kit::MainQueue::shared()->post([weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) self->showReadOnlyModeForFileMessage();
    });
}

void MacDocument::enterReadOnlyMode() { updateIsReadOnlyAndLoadRequestAsNeeded(); }

void MacDocument::updateIsReadOnlyAndLoadRequestAsNeeded() {
    kit::MainQueue::shared()->post([weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || self->cleanupComplete_) return;
        const bool was = self->isFileReadOnly_;
        self->isFileReadOnly_ = self->isFileVersionReadOnly_;
        // Loading the page again throws away its state, so it happens only when the mode really
        // changed.
        if (self->isFileReadOnly_ != was) self->loadRequest();
    });
}

void MacDocument::showReadOnlyModeForFileMessage() {
    // Checked when the message is about to appear, since another file may have been read after it
    // was queued.
    if (!isFileSelected_ || !isFileVersionReadOnly_) return;
    showAlertWithTitle(AlertText::kReadOnlyTitle, AlertText::kReadOnlyMessage, nullptr);
}

// ---- Another program changed the file

void MacDocument::presentedItemDidChange() {
    kit::Log("MacDocument: presentedItemDidChange: " + fileURL().value_or("(no file)") +
             ", isUbiquitousItem = 0, hasUnautosavedChanges = " + Flag(isDocumentEdited()));
    // There are no iCloud items here.
    if (fileURL() && !isDocumentEdited()) {
        kit::MainQueue::shared()->post([weak = weakSelf()] {
            if (auto self = weak.lock(); self && !self->cleanupComplete_) {
                self->checkForModifiedFileOnDelayAfterPresentedItemChanged();
            }
        });
        return;
    }
    kit::Document::presentedItemDidChange();
}

void MacDocument::checkForModifiedFileOnDelayAfterPresentedItemChanged() {
    // Puts half a second between the notice and the look at the file; whether there is still
    // something to do is decided afterwards, from the state at that time.
    kit::MainQueue::shared()->postDelayed(kOutsideChangeCheckDelay, [weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) {
            self->checkForModifiedFileAfterPresentedItemChanged();
        }
    });
}

void MacDocument::checkForModifiedFileAfterPresentedItemChanged() {
    // An activity of its own: no write of this window runs while the file is
    // looked at and read again.
    performActivityWithSynchronousWaiting(true, [weak = weakSelf()](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self || self->cleanupComplete_) return done();
        // No date means no file or one that cannot be examined; the base class then takes over.
        const std::optional<Date> date = self->fileURL() ? kit::FileModificationDate(*self->fileURL()) : std::nullopt;
        // Edits that came since the notice would be read over: the document
        // system's handling keeps them and the other version aside.
        if (date && date != self->lastFileReadDate_ && !self->isDocumentEdited()) {
            kit::Log("MacDocument:checkForModifiedFile: requesting revertDocument on main thread, since it has been "
                     "changed somewhere other than iCloud");
            self->revertDocumentAfterPresentedItemChanged();
        } else {
            self->kit::Document::presentedItemDidChange();
        }
        // Called after the revert has returned, so the activity covers the whole read.
        done();
    });
}

void MacDocument::revertDocumentAfterPresentedItemChanged() {
    if (!fileURL()) return kit::Document::presentedItemDidChange();
    kit::DocumentError error;
    readTrace_ = "revertDocumentAfterPresentedItemChanged";
    // Success needs nothing more here. On failure the notice goes on to the base class, as if this
    // document had not tried to deal with it.
    const bool reverted = revertToContentsOfURL(*fileURL(), fileType(), &error);
    readTrace_ = "document system";
    if (reverted) {
        kit::Log("revertDocumentWithCallback: revert to saved version was successful");
        return;
    }
    kit::Log("revertDocumentWithCallback: revert failed, so calling super presentedItemDidChange. Revert error: " +
             error.description);
    kit::Document::presentedItemDidChange();
}

void MacDocument::willOverwriteChangedFile(const std::string& path) {
    kit::Log("MacDocument: the file was changed by another program while this window holds changes; keeping a "
             "special backup of that version");
    SaveSpecialBackupOfFile(*this, path);
}

// ---- The page reports damaged data

void MacDocument::webAppMajorDataError() {
    AutoBackupManagerBridge* backups = BackupManager(*this);
    bool backedUp = false;
    // The held JSON in the working archive, copied to a free special-backup name.
    auto backUpHeldData = [&](const std::string& nameSource) {
        if (!backups || !veradureArchiver_ || !jsonData_ || jsonData_->empty()) return false;
        const std::string target = ToStdString(backups->getSpecialBackupPathForFile(nameSource));
        if (target.empty()) return false;
        std::lock_guard<std::recursive_mutex> hold(*documentLock());
        return veradureArchiver_->updateVeradureJson(*jsonData_) &&
               ReplaceFileWithCopy(veradureArchiver_->currentPath(), target, std::chrono::system_clock::now())
                   .has_value();
    };
    if (fileURL()) {
        backedUp = SaveSpecialBackupOfFile(*this, *fileURL());
        if (isDocumentEdited()) backedUp = backUpHeldData(*fileURL()) || backedUp;
    } else {
        // An untitled window has no file to back up: what it holds is kept.
        backedUp = backUpHeldData(displayName() + ".ostrel");
    }
    const char* text = backedUp ? AlertText::kDataErrorMessage : AlertText::kDataErrorWithoutBackupMessage;
    showAlertWithTitle(AlertText::kDataErrorTitle, text, [](int) {
        std::optional<std::string> site = ProgramSettings::Value("helpWebsiteUrl");
        if (!site) {
            kit::Log("MacDocument: no help web site is set");
            return;
        }
        while (!site->empty() && site->back() == '/') site->pop_back();
        OpenLinkOnDesktop(*site + kDataErrorArticle);
    });
}

// Thinning of old backups: which records stay, and the merging of what a kept
// file depends on into it.
#include <algorithm>
#include <map>

#include "Archive/VeradureArchiver.h"
#include "Backup/AutoBackupManager.h"
#include "Backup/BackupStoreNames.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/GuidFactory.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

using namespace BackupStoreNames;

namespace {

constexpr size_t kKeptNewest = 5;
constexpr int64_t kRecentHours = 3;
constexpr int64_t kClassAge = 3;  // hours, days or weeks before a record leaves its class
constexpr int64_t kMaxDayAge = 60;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of
// range roll over, as a calendar would count them.
int64_t DayNumber(const DateTime& v) {
    const int64_t monthIndex = static_cast<int64_t>(v.month) - 1;
    int64_t year = v.year + FloorDiv(monthIndex, 12);
    const int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;  // 1 to 12
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + (static_cast<int64_t>(v.day) - 1);
}

// The day number of the Sunday that begins the day's week.
int64_t WeekStart(int64_t dayNumber) {
    const int64_t weekday = dayNumber + 4 - FloorDiv(dayNumber + 4, 7) * 7;  // 1970-01-01 was a Thursday
    return dayNumber - weekday;
}

}  // namespace

// Ages count the calendar boundaries crossed between the two local dates, not
// elapsed seconds: a day that a daylight-saving change made 23 or 25 hours
// long still counts as one day.
std::vector<bool> AutoBackupManager::SelectBackupsToKeep(const BackupEntry& entry) const {
    const std::vector<BackupFileRecord>& files = entry.backupFiles;
    const size_t n = files.size();
    std::vector<bool> keep(n, false);
    const DateTime now = DateTime::FromTime(WallNow());
    const int64_t nowDay = DayNumber(now);
    const int64_t nowHour = nowDay * 24 + now.hour;

    std::map<int64_t, std::vector<size_t>> weekBuckets;
    std::map<int64_t, std::vector<size_t>> dayBuckets;
    std::map<int64_t, std::vector<size_t>> hourBuckets;
    for (size_t i = 0; i < n; ++i) {
        if (i + kKeptNewest >= n) {
            keep[i] = true;
        }
        const DateTime date = GetBackupFileDate(files[i]);
        const int64_t day = DayNumber(date);
        const int64_t dayAge = nowDay - day;
        if (files[i].fileSize == 0 || dayAge > kMaxDayAge) {
            continue;
        }
        const int64_t weekAge = (WeekStart(nowDay) - WeekStart(day)) / 7;
        const int64_t hourAge = nowHour - (day * 24 + date.hour);
        if (weekAge >= kClassAge) {
            weekBuckets[weekAge].push_back(i);
        } else if (dayAge >= kClassAge) {
            dayBuckets[dayAge].push_back(i);
        } else if (hourAge >= kRecentHours) {
            hourBuckets[hourAge].push_back(i);
        } else {
            keep[i] = true;
        }
    }
    for (const auto* buckets : {&weekBuckets, &dayBuckets, &hourBuckets}) {
        for (const auto& [age, indexes] : *buckets) {
            keep[indexes.back()] = true;
        }
    }
    return keep;
}

void AutoBackupManager::RollForward(BackupEntry& entry) {
    // Nothing is merged or dropped through a link in the folder's place.
    if (KindAt(GetEntryFolderPath(entry.guid)) != PathKind::Folder) {
        return;
    }
    std::vector<BackupFileRecord>& files = entry.backupFiles;
    std::vector<bool> keep = SelectBackupsToKeep(entry);
    if (std::find(keep.begin(), keep.end(), false) == keep.end()) {
        return;
    }
    size_t first = 0;  // the first record after the previous kept one
    for (size_t i = 0; i < files.size(); ++i) {
        if (!keep[i]) {
            continue;
        }
        if (files[i].backupType != BackupType::Full) {
            std::vector<std::string> chain;
            BackupType newType = files[i].backupType;
            for (size_t j = first; j <= i; ++j) {
                const std::string path = GetBackupFilePath(entry.guid, files[j].fileName);
                // A later file supersedes an Increment's JSON; a damaged file
                // carries nothing and would only fail the merge.
                if (j != i && (files[j].backupType == BackupType::Increment ||
                               !VeradureArchiver::IsVeradureArchive(path))) {
                    continue;
                }
                chain.push_back(path);
                if (files[j].backupType == BackupType::Full) {
                    newType = BackupType::Full;
                } else if (files[j].backupType == BackupType::Partial && newType == BackupType::Increment) {
                    newType = BackupType::Partial;
                }
            }
            if (chain.size() > 1 && !MergeIntoKept(entry, i, chain, newType)) {
                // The kept file still depends on its chain: none of it goes.
                std::fill(keep.begin() + static_cast<std::ptrdiff_t>(first),
                          keep.begin() + static_cast<std::ptrdiff_t>(i), true);
            }
        }
        first = i + 1;
    }
    // Only the records go here; their files are swept once the index without
    // them is on disk.
    for (size_t i = files.size(); i-- > 0;) {
        if (!keep[i]) {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            sweepDue_ = true;
        }
    }
}

bool AutoBackupManager::MergeIntoKept(BackupEntry& entry, size_t kept, const std::vector<std::string>& chain,
                                      BackupType newType) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    const BackupFileRecord& record = entry.backupFiles[kept];
    const std::string keptPath = GetBackupFilePath(entry.guid, record.fileName);
    const std::string newPath = GetRetypedBackupPath(entry.guid, record, newType);
    sweepDue_ = true;
    if ((newPath != keptPath && fs.fileExists(newPath)) ||
        !MergeChainTo(entry.guid, chain, kRollForwardPrefix, newPath)) {
        return false;
    }
    // A kept file of another name is swept with the dropped ones.
    entry.backupFiles[kept] = {GetFileName(newPath), fs.fileSize(newPath), newType};
    return true;
}

bool AutoBackupManager::MergeChainTo(const std::string& guid, const std::vector<std::string>& chain,
                                     const std::string& workPrefix, const std::string& destination) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    // The chain's files are read as they are in the folder, never through a link.
    std::vector<HeldFile> held;
    std::vector<std::string> heldPaths;
    for (const std::string& path : chain) {
        std::optional<HeldFile> file = HeldFile::Open(path, HeldFile::Links::Refuse);
        if (!file) {
            return false;
        }
        heldPaths.push_back(file->Path());
        held.push_back(std::move(*file));
    }
    // Built beside the destination and synced before it takes its place.
    const std::string work = GetBackupFilePath(guid, workPrefix + GuidFactory::NewGuidString());
    const std::string out = TemporaryPathFor(destination);
    const bool built = VeradureArchiver::MergeArchives(heldPaths, work, out) && VeradureArchiver::IsVeradureArchive(out);
    const bool merged = built && SyncAndRenameIntoPlace(out, destination);
    if (!built) {
        fs.removeFile(out);
    }
    if (fs.fileExists(work)) {
        fs.removeDirectory(work);
    }
    return merged;
}

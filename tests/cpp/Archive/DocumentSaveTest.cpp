// The save of a document as the document window makes it: the JSON into the
// working archive, the working archive put over the user's file, and what
// earlier saves that were ended left beside it removed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Archive/VeradureArchiver.h"
#include "Util/SafeFiles.h"
#include "VeradureTestSupport.h"
#include "support/FaultInjection.h"

namespace {

using ostrel::test::Fault;
using ostrel::test::FileExists;
using ostrel::test::PowerCutModel;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;
using namespace veradure_test;

bool Save(VeradureArchiver& archiver, const std::string& json, const std::string& documentPath) {
    return archiver.UpdateVeradureJson(json) &&
           ReplaceFileWithCopy(archiver.CurrentPath(), documentPath, std::chrono::system_clock::now()).has_value();
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<Attachment> kAttachments = {{"P1", "photo.png", archive_test::Pattern(300000, 'p')}};

// The power goes at each sync, rename and removal of a save, or right after
// it: the user's file is the document as saved before or as saved now.
TEST(DocumentSave, APowerCutDuringASaveLeavesTheOldOrTheNewDocument) {
    TempDir probe;
    if (!ostrel::test::PowerCutsWorkIn(probe.path())) GTEST_SKIP() << "no extended attributes here";
    ostrel::test::ScopedSkipRealSyncs noRealSyncs;
    const std::string oldJson = R"({"fileVersion":12,"v":"old"})";
    const std::string newJson = R"({"fileVersion":12,"v":"new, and longer"})";
    for (PowerCutModel model : {PowerCutModel::LoseUnsyncedNames, PowerCutModel::LoseUnsyncedData}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE("cut at call " + std::to_string(n) +
                         (model == PowerCutModel::LoseUnsyncedNames ? ", names lost" : ", data lost"));
            TempDir dir;
            const std::string document = dir.file("Plan.ostrel");
            WriteDocument(document, kAttachments, oldJson);
            VeradureArchiver archiver(Working(dir));
            ASSERT_TRUE(archiver.LoadArchive(document));
            const bool reached =
                ostrel::test::RunWithFault(n, Fault::PowerCut, [&] { Save(archiver, newJson, document); },
                                           dir.path(), model)
                    .reached;
            ASSERT_TRUE(VeradureArchiver::IsVeradureArchive(document));
            const std::string json = StoredJson(document);
            EXPECT_TRUE(json == newJson || (reached && json == oldJson)) << json;
            EXPECT_EQ(Member(document, "attachments", "P1"), kAttachments[0].bytes);
            if (!reached) break;
        }
    }
}

// The two other writes that replace a file the user chose: an attachment
// exported over it, and a document built back from an exported folder over
// it. The power goes at each of their calls, or right after: the file is the
// old one or the new one, never empty, and one that was written lasts.
TEST(DocumentSave, APowerCutDuringAnExportOrABuildFromAFolderLeavesTheOldOrTheNewFile) {
    TempDir probe;
    if (!ostrel::test::PowerCutsWorkIn(probe.path())) GTEST_SKIP() << "no extended attributes here";
    ostrel::test::ScopedSkipRealSyncs noRealSyncs;
    const std::string oldJson = R"({"fileVersion":12,"v":"built before"})";
    const std::string newJson = R"({"fileVersion":12,"v":"built from the folder"})";
    const struct {
        const char* what;
        // Makes what the write needs and answers the user's file, which holds its old bytes.
        std::function<std::string(TempDir&)> prepare;
        std::function<void(TempDir&, const std::string&)> write;
        std::function<bool(const std::string&)> isOld;
        std::function<bool(const std::string&)> isNew;
    } writes[] = {
        {"attachment export",
         [](TempDir& dir) {
             WriteDocument(dir.file("Plan.ostrel"), kAttachments, R"({"v":1})");
             WriteWholeFile(dir.file("photo.png"), "the photo the user had before");
             return dir.file("photo.png");
         },
         [](TempDir& dir, const std::string& target) {
             VeradureArchiver archiver(Working(dir));
             if (archiver.LoadArchive(dir.file("Plan.ostrel"))) archiver.ExtractAttachment("P1", target);
         },
         [](const std::string& path) { return ReadWholeFile(path) == "the photo the user had before"; },
         [](const std::string& path) { return ReadWholeFile(path) == kAttachments[0].bytes; }},
        {"build from a folder",
         [&](TempDir& dir) {
             WriteDocument(dir.file("source.ostrel"), kAttachments, newJson);
             std::filesystem::create_directory(dir.file("exported"));
             if (!VeradureArchiver::ExtractArchive(dir.file("source.ostrel"), dir.file("exported"))) return std::string();
             WriteDocument(dir.file("Built.ostrel"), kAttachments, oldJson);
             return dir.file("Built.ostrel");
         },
         [](TempDir& dir, const std::string& target) { VeradureArchiver::WriteArchive(dir.file("exported"), target); },
         [&](const std::string& path) { return VeradureArchiver::IsVeradureArchive(path) && StoredJson(path) == oldJson; },
         [&](const std::string& path) {
             return VeradureArchiver::IsVeradureArchive(path) && StoredJson(path) == newJson &&
                    Member(path, "attachments", "P1") == kAttachments[0].bytes;
         }},
    };
    for (PowerCutModel model : {PowerCutModel::LoseUnsyncedNames, PowerCutModel::LoseUnsyncedData}) {
        for (const auto& w : writes) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(w.what) + ", cut at call " + std::to_string(n) +
                             (model == PowerCutModel::LoseUnsyncedNames ? ", names lost" : ", data lost"));
                TempDir dir;
                const std::string target = w.prepare(dir);
                ASSERT_FALSE(target.empty());
                const bool reached = ostrel::test::RunWithFault(n, Fault::PowerCut, [&] { w.write(dir, target); },
                                                                dir.path(), model)
                                         .reached;
                if (reached) {
                    EXPECT_TRUE(w.isOld(target) || w.isNew(target)) << ReadWholeFile(target).size() << " bytes";
                } else {
                    EXPECT_TRUE(w.isNew(target)) << "a finished write did not last: " << ReadWholeFile(target).size()
                                                 << " bytes";
                    break;
                }
            }
        }
    }
}

// A save ended while it copied the working archive leaves its temporary
// beside the user's file; the next save that succeeds removes it, and only
// it: not a link or a folder of that form, nor another name.
TEST(DocumentSave, TheNextSaveRemovesWhatAnEndedSaveLeftBeside) {
    TempDir dir;
    const std::string document = dir.file("Plan.ostrel");
    WriteDocument(document, kAttachments, R"({"v":1})");
    VeradureArchiver archiver(Working(dir));
    ASSERT_TRUE(archiver.LoadArchive(document));
    ASSERT_TRUE(archiver.UpdateVeradureJson(R"({"v":2})"));
    const ostrel::test::ChildOutcome ended = ostrel::test::RunWithFileSizeLimit(
        100000,
        [&] { return ReplaceFileWithCopy(archiver.CurrentPath(), document, std::chrono::system_clock::now()).has_value(); },
        false);
    ASSERT_FALSE(ended.exited) << "the copy was not ended half way";
    std::vector<std::string> left = Names(dir.path());
    ASSERT_EQ(left.size(), 3u);  // the document, the working folder, the temporary
    const std::string leftover = left[0];
    ASSERT_TRUE(leftover.starts_with(".Plan.ostrel.") && leftover.ends_with(".tmp")) << leftover;

    const std::vector<std::string> kept = {".Plan.ostrel.0123456789abcdeX.tmp", ".Plan.ostrel.0123456789abcde.tmp",
                                           ".Other.ostrel.0123456789abcdef.tmp", "Plan.ostrel.0123456789abcdef.tmp"};
    for (const std::string& name : kept) WriteWholeFile(dir.file(name), "not a temporary of this document's save");
    WriteWholeFile(dir.file("sentinel"), "behind a link");
    ASSERT_EQ(::symlink(dir.file("sentinel").c_str(), dir.file(".Plan.ostrel.1111111111111111.tmp").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file(".Plan.ostrel.2222222222222222.tmp").c_str(), 0755), 0);

    ASSERT_TRUE(Save(archiver, R"({"v":3})", document));
    EXPECT_EQ(StoredJson(document), R"({"v":3})");
    EXPECT_FALSE(FileExists(dir.file(leftover)));
    for (const std::string& name : kept) EXPECT_TRUE(FileExists(dir.file(name))) << name;
    EXPECT_TRUE(FileExists(dir.file(".Plan.ostrel.1111111111111111.tmp")));
    EXPECT_TRUE(FileExists(dir.file(".Plan.ostrel.2222222222222222.tmp")));
    EXPECT_EQ(ReadWholeFile(dir.file("sentinel")), "behind a link");
}

}  // namespace

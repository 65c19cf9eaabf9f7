// Finding, testing, loading and validating a project, and the paths and
// writes of its per-item side files.
#include "Sync/Scrivener/ScrivenerProject.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ScrivenerTestProjects.h"
#include "Sync/Scrivener/ScrivenerReader.h"
#include "Sync/Scrivener/ScrivenerWriteBack.h"
#include "support/CapturedLog.h"
#include "support/TestSupport.h"

namespace {

using namespace scrivener;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScrivProject;
using ostrel::test::TempDir;

// The least that passes validation: the right root name, a Version of at least 1.5 and a Binder
// directly under the root.
const std::string kMinimal = "<?xml version=\"1.0\"?><ScrivenerProject Version=\"2.0\"><Binder/></ScrivenerProject>";

// The framework builds a new fixture for each test, so each works in a temporary folder of its own
// and package names can be reused between tests.
class ScrivenerProjectTest : public testing::Test {
protected:
    // Callers name folders that do not exist yet, and the validation test saves to the same path
    // in every round, so saving has to create parents and replace an earlier file.
    std::string Make(const std::string& relative, const std::string& bytes = kMinimal) {
        ScrivProject::Save(dir_.file(relative), bytes);
        return dir_.file(relative);
    }
    TempDir dir_;
};

TEST_F(ScrivenerProjectTest, FindsTheProjectFileOfAPackageOrTheFileItself) {
    Make("x/Novel.scriv/Novel.scrivx");
    Make("x/Novel.scriv/Other.scrivx");
    Make("y/Novel.scriv/Chapters.scrivx");
    Make("z/Novel.scriv/A.scrivx");
    Make("z/Novel.scriv/B.scrivx");
    std::filesystem::create_directories(dir_.file("w/Novel.scriv/Sole.scrivx"));
    // An empty expected path means that nothing is found. Without a file named after the package,
    // a single .scrivx entry is taken, but two are ambiguous. The suffix must match in case, and a
    // trailing slash is not accepted.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"x/Novel.scriv", "x/Novel.scriv/Novel.scrivx"},  // the named file before any listing
        {"y/Novel.scriv", "y/Novel.scriv/Chapters.scrivx"},
        {"z/Novel.scriv", ""},  // two candidates and no named one
        {"x/Novel.Scriv", ""},
        {"x/Novel.scriv/", ""},
        {"x/Novel", ""},
        {"x/Novel.scriv/Novel.scrivx", "x/Novel.scriv/Novel.scrivx"},
        {"x/Novel.scriv/Missing.scrivx", ""},
    };
    for (const auto& c : cases) {
        // An empty expectation must stay empty here, since joining it to the temporary folder
        // would give a path that is not empty.
        EXPECT_EQ(findScrivxPath(dir_.file(c.path)), c.expected.empty() ? "" : dir_.file(c.expected)) << c.path;
    }
    EXPECT_EQ(projectDirectoryForPath(dir_.file("y/Novel.scriv")), dir_.file("y/Novel.scriv"));

    // A folder named like a project file is found, but never loads.
    const std::string folder = findScrivxPath(dir_.file("w/Novel.scriv"));
    ASSERT_EQ(folder, dir_.file("w/Novel.scriv/Sole.scrivx"));
    ResultInfo result;
    EXPECT_EQ(loadProjectDocument(folder, result), nullptr);
    EXPECT_EQ(result.code, 7);
}

TEST_F(ScrivenerProjectTest, LockTestAndLockingApplication) {
    const std::string scrivx = Make("p/Novel.scriv/Novel.scrivx");
    const std::string package = dir_.file("p/Novel.scriv");
    ResultInfo result;
    EXPECT_FALSE(isProjectLocked(package, result));
    std::filesystem::create_directories(package + "/Files/user.lock");  // even a folder counts
    // The test accepts the project file as well as the package. Being locked is an answer and not
    // an error, so the code stays 0, which tells this case from the missing project further down.
    EXPECT_TRUE(isProjectLocked(scrivx, result));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(lockHolder(package).machine, "");
    // The folder has to go, because the cases below save an ordinary file under the same name.
    std::filesystem::remove(package + "/Files/user.lock");

    const std::string longName(100, 'n');
    // Keys match in any case and with or without an underscore, and spaces around the value are
    // trimmed. Control and invalid bytes each become U+FFFD, and a name of 100 characters is cut
    // to 80. A colon does not separate key and value, and user_id is not taken for a user name.
    const struct {
        std::string lock;
        std::string expected;
        std::string machine;
        std::string user;
    } cases[] = {
        {"pid=12\napp_path=Scrivener\n", "Scrivener", "", ""},
        {"pid=12\r\napp_path=/Applications/X\n", "", "", ""},  // "=" must be followed by a word character
        {"pid=12\n", "", "", ""},
        {"", "", "", ""},
        {"hostname=studio\nuser_name=ada\napp_path=Scrivener\n", "Scrivener", "studio", "ada"},
        {"COMPUTER_NAME = Desk 1 \r\nUserName=ada\r\nuser=second\r\n", "", "Desk 1", "ada"},  // the first wins
        {"machine=a\x01" "b\xFF\nhost=" + longName + "\n", "", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", ""},
        {"host=" + longName + "\n", "", std::string(80, 'n'), ""},
        {"username: ada\nuser_id=7\n", "", "", ""},
    };
    for (const auto& c : cases) {
        ScrivProject::Save(package + "/Files/user.lock", c.lock);
        EXPECT_EQ(lockingApplicationPath(package, result), c.expected) << c.lock;
        const LockHolder holder = lockHolder(package);
        EXPECT_EQ(holder.machine, c.machine) << c.lock;
        EXPECT_EQ(holder.user, c.user) << c.lock;
    }
    EXPECT_EQ(result.code, 0);
    // The first line alone would give the user ada, so the empty answer can only come from the
    // size of about 70000 bytes.
    ScrivProject::Save(package + "/Files/user.lock", "user=ada\n" + std::string(70000, '#'));
    EXPECT_EQ(lockHolder(package).user, "");  // no lock file is that large

    ResultInfo missing;
    // Values left over from an earlier failure show that the call replaces both the code and the
    // message.
    missing.code = 17;
    missing.message = "earlier";
    EXPECT_TRUE(isProjectLocked(dir_.file("p"), missing));  // no project counts as locked
    EXPECT_EQ(missing.code, 14);
    EXPECT_EQ(missing.message, "There is no valid Scrivener project at that path");
    EXPECT_EQ(lockingApplicationPath(dir_.file("nothing.scriv"), missing), "");
    EXPECT_EQ(missing.code, 14);
}

TEST_F(ScrivenerProjectTest, ValidationCodesAndTheVersion2Flag) {
    // The version is read as a leading number, so " 2.0 beta" passes, while "abc" and an empty
    // value are refused with 20 just like 1.4. From 1.5 up to but not including 2 the version 2
    // flag is set: 1.99 sets it, 2.0 does not. Code 17 stands for a wrong shape: no Version
    // attribute, a root name in the wrong case, or a Binder that is not a direct child of the
    // root.
    const struct {
        std::string root;
        int code;
        bool version2;
    } cases[] = {
        {"<ScrivenerProject Version=\"1.5\"><Binder/></ScrivenerProject>", 0, true},
        {"<ScrivenerProject Version=\"1.99\"><Binder/></ScrivenerProject>", 0, true},
        {"<ScrivenerProject Version=\"2.0\"><Binder/></ScrivenerProject>", 0, false},
        {"<ScrivenerProject Version=\"3\"><Binder/></ScrivenerProject>", 0, false},
        {"<ScrivenerProject Version=\" 2.0 beta\"><Binder/></ScrivenerProject>", 0, false},
        {"<ScrivenerProject Version=\"1.4\"><Binder/></ScrivenerProject>", 20, false},
        {"<ScrivenerProject Version=\"abc\"><Binder/></ScrivenerProject>", 20, false},
        {"<ScrivenerProject Version=\"\"><Binder/></ScrivenerProject>", 20, false},
        {"<ScrivenerProject><Binder/></ScrivenerProject>", 17, false},
        {"<scrivenerProject Version=\"2.0\"><Binder/></scrivenerProject>", 17, false},
        {"<ScrivenerProject Version=\"2.0\"><Inner><Binder/></Inner></ScrivenerProject>", 17, false},
    };
    for (const auto& c : cases) {
        const std::string path = Make("v/Novel.scriv/Novel.scrivx", "<?xml version=\"1.0\"?>" + c.root);
        ResultInfo result;
        // Loading accepts every one of these documents, since they are all well-formed XML; only
        // the validation that follows tells them apart.
        auto document = loadProjectDocument(path, result);
        ASSERT_NE(document, nullptr) << c.root;
        bool version2 = false;
        EXPECT_EQ(validateProjectDocument(document.get(), result, version2), c.code == 0) << c.root;
        EXPECT_EQ(result.code, c.code) << c.root;
        EXPECT_EQ(version2, c.version2) << c.root;
    }
    ResultInfo none;
    bool version2 = false;
    // A failed load yields a null document, which validation must report through the result, so
    // callers can pass it straight on.
    EXPECT_FALSE(validateProjectDocument(nullptr, none, version2));
    EXPECT_EQ(none.message, "Scrivener project could not be opened");
}

TEST_F(ScrivenerProjectTest, LoadingForAWriteRefusesBytesThatNeedRepair) {
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it.
    // The rest of the document is valid, so this is the sole reason for the refusal.
    const std::string bad = Make("u/Novel.scriv/Novel.scrivx",
                                 "<?xml version=\"1.0\"?><ScrivenerProject Version=\"2.0\"><Binder><BinderItem "
                                 "UUID=\"A\"><Title>caf\xC3\x28</Title></BinderItem></Binder></ScrivenerProject>");
    ResultInfo read;
    EXPECT_NE(loadProjectDocument(bad, read), nullptr);  // reading repairs
    // A repaired document no longer matches the file, and saving it would change bytes that no
    // edit had touched.
    ResultInfo write;
    EXPECT_EQ(loadProjectDocumentForWriting(bad, write), nullptr);
    EXPECT_EQ(write.code, 5);
    EXPECT_EQ(write.message, "XML Document contains invalid UTF8 characters");

    ResultInfo good;
    EXPECT_NE(loadProjectDocumentForWriting(Make("g/Novel.scriv/Novel.scrivx"), good), nullptr);
    EXPECT_EQ(good.code, 0);
}

// A project file above the bound is refused before it is read, by the reader
// and by the write-back alike, and nothing in the project changes.
TEST_F(ScrivenerProjectTest, AProjectFileLargerThanTheBoundIsRefusedUnread) {
    // The bound is shared by the whole process. Restoring it in a destructor also covers the early
    // return of a failed ASSERT, which would otherwise leave a tiny bound for later tests.
    struct RestoreBound {
        ~RestoreBound() { setMaximumProjectFileBytes(kDefaultMaximumProjectFileBytes); }
    } restore;
    const ScrivProject project = ostrel::test::RichProject(dir_.path());
    const std::string before = ReadWholeFile(project.scrivx());
    // This has to be built before the bound is lowered, because afterwards the project can no
    // longer be read.
    const Json::Value representation = buildProjectRepresentation(project.package(), nullptr);
    ASSERT_FALSE(representation.isNull());

    // One byte less than the file's size makes the file too large by the smallest possible amount.
    setMaximumProjectFileBytes(before.size() - 1);
    ResultInfo result;
    EXPECT_EQ(loadProjectDocument(project.scrivx(), result), nullptr);
    EXPECT_EQ(result.code, kProjectFileTooLarge);
    EXPECT_EQ(result.message, "The Scrivener project file is too large to be a Scrivener project (more than " +
                                  std::to_string(before.size() - 1) + " bytes), so it was not read: " +
                                  project.scrivx());
    ostrel::test::CapturedLog log;
    // The reader can only answer with an empty string, whereas the write-back returns the message
    // in its JSON. The log is read after both calls, so it holds what either of them printed.
    EXPECT_EQ(readProjectRepresentation(project.package(), nullptr), "");
    const Json::Value answer = ostrel::test::ParseJson(
        updateRepresentation(project.package(), ostrel::test::JsonWrite(representation), "", "", ""));
    const std::string printed = log.text();
    EXPECT_FALSE(answer["success"].asBool());
    EXPECT_EQ(answer["error"].asString(), result.message);
    EXPECT_NE(printed.find("Scrivener sync: " + result.message), std::string::npos) << printed;
    EXPECT_EQ(ReadWholeFile(project.scrivx()), before);
    // The refusal comes before the write-back leaves any trace, so there is no autosave file
    // beside the unchanged project.
    EXPECT_FALSE(FileExists(project.files("binder.autosave")));

    // The bound is inclusive: a file of exactly that size is still read.
    setMaximumProjectFileBytes(before.size());
    EXPECT_NE(readProjectRepresentation(project.package(), nullptr), "");
}

TEST_F(ScrivenerProjectTest, SideFilePathsAreMadeOnlyFromSafeNames) {
    const std::string f = "/p/N.scriv";
    // The flag picks the layout. With false the UUID names a folder under Files/Data, with true
    // the numeric id starts a file name under Files/Docs, and the other name does not appear in
    // the path.
    EXPECT_EQ(synopsisFilePath(f, "AB-12", "7", false), "/p/N.scriv/Files/Data/AB-12/synopsis.txt");
    EXPECT_EQ(synopsisFilePath(f, "AB-12", "7", true), "/p/N.scriv/Files/Docs/7_synopsis.txt");
    EXPECT_EQ(contentFilePath(f, "AB-12", "7", false), "/p/N.scriv/Files/Data/AB-12/content.rtf");
    EXPECT_EQ(contentFilePath(f, "AB-12", "7", true), "/p/N.scriv/Files/Docs/7.rtf");
    EXPECT_EQ(itemDataFolderPath(f, "AB-12"), "/p/N.scriv/Files/Data/AB-12");
    // A UUID may hold only hexadecimal digits and hyphens, so G00D fails on its first letter.
    // Separators and dots fail as well, which keeps the path from climbing out of Files/Data.
    for (const std::string uuid : {"../../x", "..", "", "A/B", "G00D", "A\\B"}) {
        EXPECT_EQ(synopsisFilePath(f, uuid, "7", false), "") << uuid;
        EXPECT_EQ(contentFilePath(f, uuid, "7", false), "") << uuid;
        EXPECT_EQ(itemDataFolderPath(f, uuid), "") << uuid;
    }
    // An id must consist of decimal digits alone; a sign, a leading space or a trailing letter
    // gives an empty path.
    for (const std::string id : {"../../x", "", "-1", "7a", " 7"}) {
        EXPECT_EQ(synopsisFilePath(f, "AB", id, true), "") << id;
        EXPECT_EQ(contentFilePath(f, "AB", id, true), "") << id;
    }
}

TEST_F(ScrivenerProjectTest, SynopsisWritesAndRemovals) {
    const std::string folder = dir_.file("s/Novel.scriv");
    std::filesystem::create_directories(folder);
    writeSynopsisFile(folder, "AB", "", false, "first");
    EXPECT_EQ(ReadWholeFile(folder + "/Files/Data/AB/synopsis.txt"), "first");  // its folder made too
    // Empty text means removal, so no empty synopsis file stays behind.
    writeSynopsisFile(folder, "AB", "", false, "");
    EXPECT_FALSE(FileExists(folder + "/Files/Data/AB/synopsis.txt"));
    writeSynopsisFile(folder, "AB", "", false, "");  // absent: nothing to do
    writeSynopsisFile(folder, "AB", "12", true, "v2 text");
    EXPECT_EQ(ReadWholeFile(folder + "/Files/Docs/12_synopsis.txt"), "v2 text");

    // A folder under the file's name is never taken.
    std::filesystem::create_directories(folder + "/Files/Data/CD/synopsis.txt/inner");
    // Removal is asked for at a name held by a folder with content, and the inner folder must
    // survive.
    writeSynopsisFile(folder, "CD", "", false, "");
    EXPECT_TRUE(FileExists(folder + "/Files/Data/CD/synopsis.txt/inner"));

    // Version 2 keeps its files together in Files/Docs, so no folder per item is made when the
    // flag is true.
    ensureItemDataFolder(folder, "EF", true);
    EXPECT_FALSE(FileExists(folder + "/Files/Data/EF"));
    ensureItemDataFolder(folder, "EF", false);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/Files/Data/EF"));
}

TEST_F(ScrivenerProjectTest, SideFilesNeverLeaveThePackage) {
    const std::string folder = dir_.file("t/Novel.scriv");
    const std::string outside = dir_.file("outside");
    std::filesystem::create_directories(folder + "/Files/Data");
    std::filesystem::create_directories(outside);
    ScrivProject::Save(outside + "/synopsis.txt", "precious");
    ScrivProject::Save(outside + "/content.rtf", "{\\rtf1\\pard secret\\par}");
    // Here the item's folder is the link and the file name below it is ordinary, so checking the
    // last path component alone would not notice the way out.
    std::filesystem::create_directory_symlink(outside, folder + "/Files/Data/AB");

    // The first call would delete the outside file and the second would replace it; the text must
    // survive both.
    writeSynopsisFile(folder, "AB", "", false, "");
    writeSynopsisFile(folder, "AB", "", false, "overwritten");
    EXPECT_EQ(ReadWholeFile(outside + "/synopsis.txt"), "precious");
    EXPECT_EQ(readContentFile(folder, "AB", "", false), "");
    // A link at an item's own text file, in either kind of project, is not
    // followed out of the package either.
    std::filesystem::create_directories(folder + "/Files/Docs");
    std::filesystem::create_directories(folder + "/Files/Data/CC");
    std::filesystem::create_symlink(outside + "/content.rtf", folder + "/Files/Data/CC/content.rtf");
    std::filesystem::create_symlink(outside + "/content.rtf", folder + "/Files/Docs/5.rtf");
    // The flag decides which of the two links is tried: CC/content.rtf for version 3, Docs/5.rtf
    // for version 2. Both lead to a file with real text, so an empty result shows that the link
    // was not followed.
    for (const bool version2 : {false, true}) {
        SCOPED_TRACE(version2 ? "version 2" : "version 3");
        EXPECT_EQ(readContentFile(folder, "CC", "5", version2), "");
        EXPECT_EQ(readContentFirstParagraph(folder, "CC", "5", version2), "");
        EXPECT_EQ(displayTitle("", "", folder, "CC", "5", version2), "");
    }

    writeSynopsisFile(folder, "../../escaped", "", false, "x");
    EXPECT_FALSE(FileExists(dir_.file("escaped")));
    EXPECT_FALSE(FileExists(dir_.file("t/escaped")));
    // A pipe under a side file's name is neither read (it would block) nor written.
    std::filesystem::create_directories(folder + "/Files/Data/FF");
    ASSERT_EQ(::mkfifo((folder + "/Files/Data/FF/synopsis.txt").c_str(), 0600), 0);
    EXPECT_EQ(readSynopsisText(folder, "FF", "", false), "");
    writeSynopsisFile(folder, "FF", "", false, "x");
    // Still finding a pipe shows that the write neither went into it nor put a regular file in its
    // place.
    EXPECT_TRUE(std::filesystem::is_fifo(folder + "/Files/Data/FF/synopsis.txt"));

    // A path that does not exist yet can be inside, which writes need in order to create new
    // items. The path through AB lies under the package by name, but its link leads out.
    EXPECT_TRUE(isInsideProjectFolder(folder, folder + "/Files/Data/New/synopsis.txt"));
    EXPECT_FALSE(isInsideProjectFolder(folder, folder + "/Files/Data/AB/synopsis.txt"));
    EXPECT_FALSE(isInsideProjectFolder(folder, dir_.file("t/Other.scriv/x")));
}

}  // namespace

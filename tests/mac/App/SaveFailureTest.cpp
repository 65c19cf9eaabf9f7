// What the user is told when the save of a window's document fails: the
// reason the system gave, in words about the disk, through a save in place
// and through Save As alike. The failures are injected where a real disk
// reports them: the sync of the copy (a full disk finds out there) or its
// rename over the file (a folder that may not be written, or that is gone).
#include <cerrno>

#include "PageFixture.h"
#include "support/FaultInjection.h"

namespace app_test {
namespace {

enum class Step { SyncOfTheCopy, RenameOfTheCopy };

class SaveFailureTest : public PageFixture {
protected:
    // The counted call of save at which step happens. The save's last three
    // calls are the replace's: the copy synced, renamed, the folder synced.
    int CallOf(Step step, const std::function<void()>& save) {
        const std::vector<std::string> calls = ostrel::test::CountedCalls(save);
        const std::vector<std::string> tail = {"fsync", "rename", "fsync"};
        EXPECT_TRUE(calls.size() >= 3 && std::equal(tail.begin(), tail.end(), calls.end() - 3))
            << "the save ends in another way";
        return static_cast<int>(calls.size()) - (step == Step::SyncOfTheCopy ? 2 : 1);
    }

    int edits_ = 0;
    void Edit(MacDocument& document) {
        Push(document, "{\"fileVersion\":11,\"edit\":" + std::to_string(++edits_) + "}");
    }
};

struct Case {
    const char* what;
    int error;
    Step step;
    const char* reason;
};

const Case kCases[] = {
    {"full disk", ENOSPC, Step::SyncOfTheCopy, "The disk is full."},
    {"not allowed", EACCES, Step::RenameOfTheCopy, "You do not have permission to save in this folder."},
    {"folder gone", ENOENT, Step::RenameOfTheCopy, "The file or its folder no longer exists."},
    // The system's own words, whatever the locale the tests run under.
    {"another failure", EIO, Step::SyncOfTheCopy, "Input/output error."},
};

TEST_F(SaveFailureTest, ASaveInPlaceTellsWhyItFailed) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11}");
    const auto document = Open(path);
    ASSERT_NE(document, nullptr);
    Announce(*document);
    const auto save = [&] {
        Edit(*document);
        document->saveDocument();
        WaitForSave(*document);
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int call = CallOf(c.step, save);
        const std::string saved = JsonOfFile(path);
        ASSERT_TRUE(ostrel::test::RunWithFailure(call, c.error, save).reached);
        const auto alerts = PendingAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].messageText, "The document \"plan.ostrel\" could not be saved.");
        EXPECT_EQ(alerts[0].informativeText, c.reason);
        dialogs_->answerAlert(kit::Dialogs::kFirstButton);
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_EQ(JsonOfFile(path), saved);
    }
}

TEST_F(SaveFailureTest, SaveAsTellsWhyItFailed) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11}");
    const auto document = Open(path);
    ASSERT_NE(document, nullptr);
    Announce(*document);
    int copies = 0;
    std::string target;
    const auto saveAs = [&] {
        Edit(*document);
        target = temp_.file("copy " + std::to_string(++copies) + ".ostrel");
        document->saveDocumentAs();
        ASSERT_TRUE(dialogs_->answerSavePanel(target));
        WaitForSave(*document);
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int call = CallOf(c.step, saveAs);
        ASSERT_TRUE(ostrel::test::RunWithFailure(call, c.error, saveAs).reached);
        const auto alerts = PendingAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].messageText,
                  "The document \"copy " + std::to_string(copies) + ".ostrel\" could not be saved.");
        EXPECT_EQ(alerts[0].informativeText, c.reason);
        dialogs_->answerAlert(kit::Dialogs::kFirstButton);
        EXPECT_FALSE(FileExists(target));
        EXPECT_EQ(document->fileURL(), temp_.file("copy " + std::to_string(copies - 1) + ".ostrel"));
    }
}

}  // namespace
}  // namespace app_test

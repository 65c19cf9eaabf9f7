// A veradure in a real window on the GTK backend: the stand-in page gets its
// data, pushes an edit, the file on disk changes and the backup worker takes
// it; another program rewrites the file and the window reverts; the page's
// questions are answered.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "e2e/support/InstalledProgram.h"
#include "e2e/support/WindowHarness.h"
#include "kit/headless/HeadlessDialogs.h"

extern char** environ;

namespace {

using e2e::RunMainLoopUntil;
using e2e::VeradureDocumentBytes;
using e2e::VeradureJsonOfFile;
using e2e::WindowHarness;

// Another program: a shell that saves as editors do, into a temporary file
// renamed over the document.
int RunShell(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DocumentTest, AnEditIsSavedAndBackedUpAndAnotherProgramsSaveComesBack) {
    WindowHarness harness;
    const std::string home = harness.desktop().home();
    const std::string plan = home + "/plan.ostrel";
    ostrel::test::WriteWholeFile(plan, VeradureDocumentBytes("{\"fileVersion\":11}"));
    harness.run(
        [&](WindowHarness& h) {
            const auto document = h.firstPage();
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(document->fileURL(), plan);
            ASSERT_TRUE(h.log().waitFor("JS log: data nativeComms:DATA_FROM_NATIVE {\"fileVersion\":11}"));

            ASSERT_TRUE(h.evaluate(*document, "standIn.pushEdit(7)"));
            const std::string edited = "{\"fileVersion\":11,\"standInEdit\":7}";
            EXPECT_TRUE(RunMainLoopUntil([&] { return VeradureJsonOfFile(plan) == edited; }));
            EXPECT_TRUE(h.log().waitFor("MacDocument: the saved file goes to the backup worker"));
            EXPECT_TRUE(RunMainLoopUntil([&] { return !document->isDocumentEdited(); }));
            EXPECT_FALSE(document->mainWindow()->isDocumentEdited());

            ostrel::test::WriteWholeFile(home + "/theirs.ostrel",
                                         VeradureDocumentBytes("{\"fileVersion\":11,\"theirs\":1}"));
            ASSERT_EQ(RunShell("cp '" + home + "/theirs.ostrel' '" + home + "/.plan.new' && mv '" + home +
                               "/.plan.new' '" + plan + "'"),
                      0);
            EXPECT_TRUE(h.log().waitFor(
                "JS log: data nativeComms:DATA_UPDATE_FROM_NATIVE {\"fileVersion\":11,\"theirs\":1}"));
            EXPECT_EQ(document->jsonData(), "{\"fileVersion\":11,\"theirs\":1}");
            EXPECT_EQ(h.log().count("revert to saved version was successful"), 1u);
        },
        {plan});
    // The backup worker backed the saved file up as the program ended.
    const std::string index = harness.desktop().programData() + "/Backup/index.json";
    ASSERT_TRUE(ostrel::test::FileExists(index));
    EXPECT_NE(ostrel::test::ReadWholeFile(index).find("plan.ostrel"), std::string::npos);
}

TEST(DocumentTest, ThePagesQuestionsAndScriptPanelsAreAnswered) {
    WindowHarness harness;
    // Answered by the test instead of a person: the dialogs are scripted.
    auto dialogs = std::make_shared<kit::HeadlessDialogs>();
    kit::Dialogs::install(dialogs);
    harness.run([&](WindowHarness& h) {
        const auto welcome = h.firstPage();
        ASSERT_NE(welcome, nullptr);
        ASSERT_TRUE(h.evaluate(*welcome, "standIn.ask('YES_NO_CANCEL', 'Delete', 'Delete the item?')"));
        ASSERT_TRUE(RunMainLoopUntil([&] { return dialogs->pending().size() == 1; }));
        const auto& alert = std::get<kit::AlertRequest>(dialogs->pending()[0].request);
        EXPECT_EQ(alert.messageText, "Delete");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
        dialogs->answerAlert(kit::Dialogs::kFirstButton + 1);
        EXPECT_TRUE(h.log().waitFor("JS log: answer nativeComms:YES_NO_CANCEL_PROMPT_RESPONSE No"));

        ASSERT_TRUE(h.evaluate(*welcome, "setTimeout(() => standIn.log('confirmed ' + confirm('Sure?')), 0)"));
        ASSERT_TRUE(RunMainLoopUntil([&] { return dialogs->pending().size() == 1; }));
        EXPECT_EQ(std::get<kit::AlertRequest>(dialogs->pending()[0].request).informativeText, "Sure?");
        dialogs->answerAlert(kit::Dialogs::kFirstButton);
        EXPECT_TRUE(h.log().waitFor("JS log: confirmed true"));
    });
}

}  // namespace

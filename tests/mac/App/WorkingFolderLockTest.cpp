// The lock a document holds on its working folder, seen from another process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "App/WorkingFolderLock.h"
#include "support/TestSupport.h"

namespace {

TEST(WorkingFolderLockTest, AFolderIsHeldWhileItsOwnerLives) {
    ostrel::test::TempDir folder;
    EXPECT_FALSE(WorkingFolderLock::isHeld(folder.path()));  // no lock file yet
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    // The child reports its result as one byte, since a failed expectation there would not reach
    // the parent. Reading it also makes the parent wait until the lock has been tried.
    if (owner == 0) {
        auto lock = WorkingFolderLock::acquire(folder.path());
        const char answer = lock ? '1' : '0';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, '1');
    EXPECT_TRUE(WorkingFolderLock::isHeld(folder.path()));
    EXPECT_EQ(WorkingFolderLock::acquire(folder.path()), nullptr);

    // SIGKILL leaves the child no chance to run destructors, so the lock has to end with the
    // process itself. Waiting for the exit keeps the next check from racing it.
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    EXPECT_FALSE(WorkingFolderLock::isHeld(folder.path()));
    EXPECT_NE(WorkingFolderLock::acquire(folder.path()), nullptr);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace

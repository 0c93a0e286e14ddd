/*
 * Checks TryLockFolder, which takes a folder lock into a TUniqueFd. A second attempt while the
 * first is held is Busy and leaves its descriptor invalid. Once the holder's descriptor is reset,
 * the lock can be taken again, even while a child started under the lock keeps running. A missing
 * folder gives Failed with a message naming it.
 */
#include "platform/RunLock.h"

#include "support/RunningProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace tsv::platform {
namespace {

TEST(RunLockTest, OneHolderAtATimeUntilItsDescriptorCloses) {
    test::TempFolder folder;
    TUniqueFd first;
    ASSERT_TRUE(TryLockFolder(folder.Dir(), first).Held());

    TUniqueFd second;
    EXPECT_EQ(TryLockFolder(folder.Dir(), second).Outcome, TLockOutcome::Busy);
    EXPECT_FALSE(second.Valid());

    // A program started meanwhile does not carry the lock on after its starter let it go.
    test::CopySleepTo(folder.Dir() + "child");
    test::RunningProgram child({folder.Dir() + "child", "30"});
    ASSERT_TRUE(test::WaitUntilExecuted(child.Pid(), folder.Dir() + "child"));
    // The child is still running when the lock is released. The next line can only succeed if the
    // child did not inherit the lock.
    first.Reset();
    EXPECT_TRUE(TryLockFolder(folder.Dir(), second).Held());

    const TLockAttempt missing = TryLockFolder(folder.Dir() + "missing", first);
    EXPECT_EQ(missing.Outcome, TLockOutcome::Failed);
    EXPECT_NE(missing.Message.find("missing"), std::string::npos) << missing.Message;
}

} // namespace
} // namespace tsv::platform

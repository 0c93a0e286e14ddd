/*
 * Checks process listing, in-use detection and termination against real child processes. Each
 * child runs a copy of a sleep program made with CopySleepTo and started by RunningProgram.
 * WaitUntilExecuted must succeed before any check, so the child is truly running the copied file
 * and not still starting.
 */
#include "platform/Processes.h"

#include "support/RunningProgram.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

// True only when one entry matches both the pid and the bare executable name.
bool Listed(int pid, const std::string& name) {
    const auto list = ListProcesses();
    return std::any_of(list.begin(), list.end(),
                       [&](const TProcessEntry& p) { return p.Pid == pid && p.ExeName == name; });
}

TEST(ProcessesTest, ListsTheExecutableFileNameEvenAfterTheFileIsDeleted) {
    test::TempFolder folder;
    // The name has a space and non-ASCII letters. The listing must return it whole, as the same
    // UTF-8 bytes.
    const std::string exe = folder.Dir() + "Prog Łódź";
    test::CopySleepTo(exe);
    test::RunningProgram child({exe, "30"});
    ASSERT_TRUE(test::WaitUntilExecuted(child.Pid(), exe));
    EXPECT_TRUE(Listed(child.Pid(), "Prog Łódź"));

    ::unlink(exe.c_str()); // the link now ends in " (deleted)"
    // Even with the link ending in " (deleted)", the listed name is still the bare file name.
    EXPECT_TRUE(Listed(child.Pid(), "Prog Łódź"));
}

TEST(ProcessesTest, AProgramIsInUseWhileItRunsAndFreeAfterItEnds) {
    test::TempFolder folder;
    const std::string exe = folder.Dir() + "prog";
    test::CopySleepTo(exe);
    // A copied program that nobody runs is not in use.
    EXPECT_FALSE(IsFileInUse(exe));
    {
        test::RunningProgram child({exe, "30"});
        ASSERT_TRUE(test::WaitUntilExecuted(child.Pid(), exe));
        EXPECT_TRUE(IsFileInUse(exe));
        // TerminateProcess reports success, and WaitKilled then confirms that the child really
        // ended.
        EXPECT_TRUE(TerminateProcess(child.Pid()));
        EXPECT_TRUE(child.WaitKilled());
    }
    // After the child ends, the same file counts as free again.
    EXPECT_FALSE(IsFileInUse(exe));
    // The literal is split in two because "\x7FELF" would read E and F as further hex digits of
    // the escape.
    EXPECT_EQ(test::ReadFile(exe).substr(0, 4), "\x7F"
                                                "ELF"); // the test did not harm it
}

TEST(ProcessesTest, AMappedFileIsInUse) {
    test::TempFolder folder;
    const std::string lib = folder.Write("lib.so", std::string(8192, 'x')).string();
    const int fd = ::open(lib.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A private read-only mapping of the whole 8192-byte file.
    void* map = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_TRUE(IsFileInUse(lib));
    ::munmap(map, 8192);
    // After munmap, nothing holds the file any more.
    EXPECT_FALSE(IsFileInUse(lib));
}

TEST(ProcessesTest, NeverTerminatesTheOwnProcess) {
    // The test's own pid is refused, and so is 0.
    EXPECT_FALSE(TerminateProcess(::getpid()));
    EXPECT_FALSE(TerminateProcess(0));
}

} // namespace
} // namespace tsv::platform

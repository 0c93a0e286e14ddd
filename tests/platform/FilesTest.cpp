/*
 * Checks the file helpers against what the system itself reports: telling files from folders,
 * including through symbolic links, reading a size by name, and reading and setting the last write
 * time as local time. Each test builds its own TempFolder. The time tests pin the zone with
 * ScopedTimeZone, so every local string they expect is fixed. SetMtime and Mtime read and set the
 * modification time through POSIX calls directly, so each helper under test is compared with the
 * system's view rather than with itself.
 */
#include "platform/Files.h"

#include "support/ScopedTimeZone.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tsv::platform {
namespace {

namespace fs = std::filesystem;

void SetMtime(const fs::path& path, std::time_t when) {
    // The first entry keeps the access time untouched through UTIME_OMIT. The second sets the
    // modification time to whole seconds with zero nanoseconds, so a read-back sees exactly
    // `when`.
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    // ASSERT_EQ needs a void function. On failure it returns from this helper only, and the
    // calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t Mtime(const fs::path& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because the function returns a value. If stat fails, `st` stays
    // zeroed and the result is 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec;
}

TEST(FilesTest, ExistenceTestsTellFilesFromFolders) {
    test::TempFolder tmp;
    const std::string file = tmp.Write("a.txt", "x").string();
    const std::string dir = tmp.Dir() + "sub";
    fs::create_directory(dir);
    // A link to the real file. The cases below expect it to count as a file, so the existence
    // checks follow links.
    fs::create_symlink(file, tmp.Path() / "link");
    // Points at a path that is never created. Both checks must answer false for it.
    fs::create_symlink(tmp.Path() / "gone", tmp.Path() / "dangling");

    // For each path, the answers FileExists and DirExists must give.
    const struct {
        std::string path;
        bool file;
        bool dir;
    } cases[] = {
        {file, true, false},
        {dir, false, true},
        {dir + "/", false, true},
        {tmp.Dir() + "link", true, false},
        {tmp.Dir() + "dangling", false, false},
        {tmp.Dir() + "missing", false, false},
        {"", false, false},
    };
    // Each failure streams the path, so the failing case is named in the output.
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(DirExists(c.path), c.dir) << c.path;
    }
}

TEST(FilesTest, FileSizeByNameIsZeroOnlyForMissingOrEmpty) {
    test::TempFolder tmp;
    EXPECT_EQ(FileSizeByName(tmp.Dir() + "missing").Value, 0);
    EXPECT_EQ(FileSizeByName(tmp.Dir()).Value, 0); // a folder is no file
    EXPECT_EQ(FileSizeByName(tmp.Write("empty", "").string()).Value, 0);
    EXPECT_EQ(FileSizeByName(tmp.Write("five", "12345").string()).Value, 5);

    // Beyond 32 bits (a sparse file takes no room).
    const fs::path big = tmp.Write("big", "");
    // 5,000,000,000 bytes is more than 4,294,967,296 (2^32). A size kept in 32 bits would come
    // back wrong here.
    fs::resize_file(big, 5'000'000'000LL);
    EXPECT_EQ(FileSizeByName(big.string()).Value, 5'000'000'000LL);

    // A named pipe, which is neither a regular file nor a folder. Opening one for reading would
    // block until a writer appears.
    ASSERT_EQ(::mkfifo((tmp.Path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(FileSizeByName(tmp.Dir() + "fifo").Value, 0); // returns at once, no writer needed
}

// The folder stays enterable for others, but the file has no permissions at all. EXPECT_EXIT runs
// the block in a child process. Exit code 2 means privileges could not be dropped, 4 means a wrong
// result, and 0 means the size came back not Ok, with a Source failure, EACCES, and a message
// naming the path. Groups are cleared before setgid and setuid, because after setuid they can no
// longer be changed.
TEST(FilesTest, FileSizeByNameReportsAFileThatCannotBeOpened) {
    test::TempFolder tmp;
    fs::permissions(tmp.Path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string path = tmp.Write("locked", "secret").string();
    fs::permissions(path, fs::perms::none);
    // Run where the permission counts: root reads anything, so the child drops to "nobody".
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                _exit(2);
            const auto size = FileSizeByName(path);
            const bool named = size.Result.Message.find(path) != std::string::npos;
            _exit(!size.Ok() && size.Result.Failure == TFileFailure::Source && named &&
                          size.Result.SystemError == EACCES
                      ? 0
                      : 4);
        },
        testing::ExitedWithCode(0), "");
}

// 1369137791 is odd and reads back as 14:03:10, the same as 1369137790, so the odd second is
// rounded down. The negative stamp checks a time before 1970.
TEST(FilesTest, LastWriteTimeIsLocalAndRoundedDownToEvenSeconds) {
    test::ScopedTimeZone zone("Europe/Warsaw");
    test::TempFolder tmp;
    const fs::path file = tmp.Write("a.txt", "x");
    const struct {
        std::time_t unix;
        const char* local;
    } cases[] = {
        {1369137791, "2013-05-21 14:03:10"}, // odd second, summer time
        {1369137790, "2013-05-21 14:03:10"},
        {1358247601, "2013-01-15 12:00:00"}, // winter time
        {-302450399, "1960-06-01 12:00:00"},
    };
    for (const auto& c : cases) {
        SetMtime(file, c.unix);
        const auto when = GetFileLastWriteLocal(file.string());
        ASSERT_TRUE(when.Ok()) << c.unix;
        EXPECT_EQ(DateTimeToStr(when.Value), c.local) << c.unix;
    }
    // A missing file gives a not-Ok result rather than some default time.
    EXPECT_FALSE(GetFileLastWriteLocal(tmp.Dir() + "missing").Ok());
}

// Setting keeps the odd second: 14:03:11.900 becomes 1369137791, with the milliseconds dropped and
// no rounding to an even second. 12:00:00 in winter gives 1358247600, one second before the winter
// stamp read above.
TEST(FilesTest, SetLastWriteTimeTakesLocalTimeToTheSecond) {
    test::ScopedTimeZone zone("Europe/Warsaw");
    test::TempFolder tmp;
    const fs::path file = tmp.Write("a.txt", "x");

    ASSERT_TRUE(
        SetFileLastWriteLocal(file.string(), EncodeDateTime(2013, 5, 21, 14, 3, 11, 900)).Ok());
    EXPECT_EQ(Mtime(file), 1369137791);
    ASSERT_TRUE(SetFileLastWriteLocal(file.string(), EncodeDateTime(2013, 1, 15, 12, 0, 0)).Ok());
    EXPECT_EQ(Mtime(file), 1358247600);
    // What is set reads back unchanged at even seconds, so a fresh install is not chosen again.
    const TDateTime stamp = *StrToDateTime("2013-05-21 14:03:10");
    ASSERT_TRUE(SetFileLastWriteLocal(file.string(), stamp).Ok());
    EXPECT_EQ(GetFileLastWriteLocal(file.string()).Value, stamp);

    // Setting the time of a missing file fails, and the next line checks that it does not create
    // the file.
    EXPECT_FALSE(SetFileLastWriteLocal(tmp.Dir() + "missing", stamp).Ok());
    EXPECT_FALSE(FileExists(tmp.Dir() + "missing"));
    // A TDateTime of 1e300 is far outside any file time, so the call must fail rather than set
    // anything.
    EXPECT_FALSE(SetFileLastWriteLocal(file.string(), 1e300).Ok());
}

} // namespace
} // namespace tsv::platform

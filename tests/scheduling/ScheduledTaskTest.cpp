/*
 * Tests the cron-based scheduled task. CreateScheduledTask writes one job file named Tessivane
 * into the folder given by TESSIVANE_CRON_DIR, ReadScheduledTask parses it back, and
 * RemoveScheduledTask deletes it. The fixture points that variable at a fresh temporary folder for
 * each test. The tests check the exact text written, the file mode, whole-file replacement,
 * refused inputs and the error codes for files the reader rejects. By running an external crontab
 * parser and the shell, they also check that cron would start the updater as meant.
 */
#include "scheduling/ScheduledTask.h"

#include "scheduling/CronJob.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

// The first line of every job file; a file without it is read as foreign, one with it but
// otherwise wrong as malformed.
const std::string kMarker(kCronJobMarker);

// One accepted input and what it must produce. Days is a weekday bit mask with bit 0 for Sunday:
// 42 (bits 1, 3, 5) is Monday, Wednesday and Friday, 127 is every day, and 65 (bits 0 and 6) is
// Sunday and Saturday.
struct TCase {
    std::string ApplicationPath;
    std::string Time;
    std::uint16_t Days;
    std::string Account;
    // expected
    std::string User;
    int Hour;
    int Minute;
    // The application's folder with its trailing separator; the command changes into it.
    std::string Folder;
    // The exact third line of the file. The folder is single-quoted, a quote inside it becomes
    // '\'' and a percent sign becomes '\%'. With no day chosen, the line is written commented out
    // with "-" as the weekday.
    std::string ScheduleLine;
};

// Monday, Wednesday and Friday; every day; no day; Sunday and Saturday. Folders with a blank, a
// quote, "$" and "%".
const std::vector<TCase> kCases = {
    {"/opt/tessivane/Tessivane", "6:30", 42, "PC01\\root", "root", 6, 30, "/opt/tessivane/",
     "30 6 * * 1,3,5 root cd '/opt/tessivane/' && exec ./Tessivane task"},
    {"/opt/a b'c$d 100%/Tessivane", "23:59", 127, "nobody", "nobody", 23, 59, "/opt/a b'c$d 100%/",
     "59 23 * * 0,1,2,3,4,5,6 nobody cd '/opt/a b'\\''c$d 100'\\%'/' && exec ./Tessivane task"},
    {"/srv/tessivane/Tessivane", "00:00", 0, "HOST\\root", "root", 0, 0, "/srv/tessivane/",
     "# never runs, no day chosen: 0 0 * * - root cd '/srv/tessivane/' && exec ./Tessivane task"},
    {"/Tessivane", "07:05", 65, "X\\nobody", "nobody", 7, 5, "/",
     "5 7 * * 0,6 nobody cd '/' && exec ./Tessivane task"},
};

struct ScheduledTaskTest : ::testing::Test {
    test::TempFolder cron;
    // The third argument 1 overwrites any value already set, so every test writes into its own
    // temporary folder.
    ScheduledTaskTest() { ::setenv("TESSIVANE_CRON_DIR", cron.Path().c_str(), 1); }
    ~ScheduledTaskTest() override { ::unsetenv("TESSIVANE_CRON_DIR"); }

    std::string JobFile() const { return cron.Read("Tessivane"); }
    // Counts every entry in the cron folder, to show that no temporary or extra file is left
    // behind.
    int Entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(cron.Path()))
            ++n;
        return n;
    }
    static int Create(const TCase& c) {
        // The password is passed but must never appear in the file.
        return CreateScheduledTask(c.ApplicationPath, c.Time, c.Days, c.Account, "secret");
    }
};

// The command part of a system cron line as cron hands it to the shell, and the standard input
// it feeds the command. crontab(5): an unescaped "%" becomes a line break and ends the command,
// the rest being its input; the backslash of "\%" is dropped, any other backslash stays.
std::pair<std::string, std::string> AsCronRunsIt(std::string_view line) {
    // Drops the first six fields by cutting up to each space, which relies on the single spaces
    // the writer puts between fields.
    for (int field = 0; field < 6; ++field) // minute hour day month weekday user
        line.remove_prefix(line.find(' ') + 1);
    std::string command;
    // True right after an unescaped backslash; it is recomputed at each step, so a doubled
    // backslash leaves it false.
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The backslash was already appended, so it is overwritten with the percent sign: 100'\%'
        // in the line becomes 100'%' in the command.
        if (escaped && c == '%')
            command.back() = '%';
        else if (!escaped && c == '%')
            return {command, std::string(line.substr(i + 1))};
        else
            command += c;
        escaped = !escaped && c == '\\';
    }
    // No unescaped percent sign was found: the whole rest is the command and the input is empty.
    return {command, ""};
}

// The schedule entry is the third line, after the marker and the SHELL line.
std::string ScheduleLine(const std::string& file) {
    std::istringstream in(file);
    std::string line;
    for (int i = 0; i < 3; ++i)
        std::getline(in, line);
    return line;
}

TEST_F(ScheduledTaskTest, WritesTheExactLinesAndReadsThemBack) {
    const mode_t oldMask = ::umask(077); // the mode must not depend on the creator's umask
    // Each case overwrites the same file, so the checks after each save see only that case.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ApplicationPath);
        ASSERT_EQ(Create(c), 0);
        EXPECT_EQ(JobFile(), kMarker + "\nSHELL=/bin/sh\n" + c.ScheduleLine + "\n");
        // Under the 077 umask a default create would give 0600, so 0644 here shows the mode is set
        // explicitly.
        EXPECT_EQ(fs::status(cron.Path() / "Tessivane").permissions(), fs::perms(0644));
        EXPECT_EQ(Entries(), 1) << "no temporary file is left";

        ASSERT_TRUE(ScheduledTaskExists());
        const auto read = ReadScheduledTask();
        ASSERT_TRUE(read.Task) << ActivateErrorText(read.Error);
        // Reading back puts DefaultAccountPrefix() in place of any written host part, so PC01\root
        // and a bare nobody both read as the local prefix plus the user.
        EXPECT_EQ(read.Task->Account, DefaultAccountPrefix() + c.User);
        EXPECT_EQ(read.Task->StartHour, c.Hour);
        EXPECT_EQ(read.Task->StartMinute, c.Minute);
        EXPECT_EQ(read.Task->Days, c.Days);
        EXPECT_EQ(read.Task->Folder, c.Folder);
        EXPECT_EQ(JobFile().find("secret"), std::string::npos);
    }
    ::umask(oldMask);
}

TEST_F(ScheduledTaskTest, SavingAgainReplacesTheFileWhole) {
    ASSERT_EQ(Create(kCases[0]), 0);
    const std::string path = cron.Dir() + "Tessivane";
    // The mode is widened first, so the later check shows that a new save resets it to 0644.
    fs::permissions(path, fs::perms(0666));
    const std::string before = JobFile();
    // A reader that opened the old file (cron itself, say) must see it whole, never a mix.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct stat old {};
    ASSERT_EQ(::fstat(reader, &old), 0);

    ASSERT_EQ(Create(kCases[1]), 0);
    std::string seen(4096, '\0');
    // Reads from offset 0 through the old descriptor; seeing the old text unchanged means the new
    // content went into a different file.
    seen.resize(static_cast<std::size_t>(::pread(reader, seen.data(), seen.size(), 0)));
    ::close(reader);
    EXPECT_EQ(seen, before);
    EXPECT_EQ(ScheduleLine(JobFile()), kCases[1].ScheduleLine);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    // A new inode confirms the file was replaced by another one rather than rewritten in place.
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0644u) << "group/other write taken away again";
    EXPECT_EQ(Entries(), 1);
}

TEST_F(ScheduledTaskTest, RefusesWhatCronCannotRunAndKeepsTheTaskThere) {
    ASSERT_EQ(Create(kCases[0]), 0);
    const std::string before = JobFile();
    const std::string app = "/opt/tessivane/Tessivane";
    // Each entry must be refused with its code and must leave the saved file untouched.
    const struct {
        std::string App;
        std::string Time;
        std::uint16_t Days;
        std::string Account;
        int Expected;
    } refused[] = {
        {app, "6:30", 42, "PC01\\tessivane-no-such-user", kUnknownAccount},
        {app, "6:30", 42, "PC01\\", kUnknownAccount},
        {app, "6:30", 42, "PC01\\root nobody", kUnknownAccount},
        {app, "6:30", 42, "PC01\\#root", kUnknownAccount},
        {app, "24:00", 42, "root", kBadSchedule},
        {app, "12:60", 42, "root", kBadSchedule},
        {app, "-1:00", 42, "root", kBadSchedule},
        {app, "12", 42, "root", kBadSchedule},
        {app, "", 42, "root", kBadSchedule},
        {app, "a:b", 42, "root", kBadSchedule},
        {app, "12:3x", 42, "root", kBadSchedule},
        {app, " 6:30", 42, "root", kBadSchedule},
        {app, "6:30:00", 42, "root", kBadSchedule},
        {app, "99999999999:1", 42, "root", kBadSchedule},
        {app, "6:30", 128, "root", kBadSchedule},
        {"Tessivane", "6:30", 42, "root", kBadFolder},
        {"/opt/two\nlines/Tessivane", "6:30", 42, "root", kBadFolder},
    };
    // Unknown, empty, blank-containing or #-prefixed user names give kUnknownAccount. An hour
    // outside 0 to 23, a minute outside 0 to 59, a missing or extra part, non-digits, a leading
    // blank, an overflowing hour or the mask 128 give kBadSchedule. A relative path or a newline
    // in the folder gives kBadFolder.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Time + " " + r.Account + " " + r.App);
        EXPECT_EQ(CreateScheduledTask(r.App, r.Time, r.Days, r.Account, "secret"), r.Expected);
        EXPECT_EQ(JobFile(), before);
    }
    // A refused save leaves no temporary file either.
    EXPECT_EQ(Entries(), 1);
}

TEST_F(ScheduledTaskTest, AFileThatIsNotOursOrUnreadableGivesAnErrorCode) {
    // ActivateErrorText writes the code as eight upper-case hexadecimal digits, so ENOENT (2)
    // shows as 00000002, ELOOP (40 on Linux) as 00000028 and -1 as FFFFFFFF.
    const auto expectError = [](int code, const std::string& digits) {
        const auto read = ReadScheduledTask();
        EXPECT_FALSE(read.Task);
        EXPECT_EQ(read.Error, code);
        EXPECT_EQ(ActivateErrorText(read.Error),
                  "Error in SchedulingAgent.Activate.Error Code :" + digits);
    };
    EXPECT_FALSE(ScheduledTaskExists());
    expectError(ENOENT, "00000002");

    ASSERT_EQ(Create(kCases[0]), 0);
    const std::string ours = JobFile();
    const std::string line = kCases[0].ScheduleLine;
    // Text without the marker as its first line is foreign, even when empty or oversized. Text
    // with the marker that differs in any way from what the writer produces is malformed: an extra
    // job, CRLF endings, no final newline, a zero-padded hour, a repeated day, an unquoted folder,
    // or a commented-out line that has days.
    const std::pair<std::string, int> files[] = {
        {"30 6 * * 1 root /bin/true\n", kJobFileForeign},
        {"", kJobFileForeign},
        {std::string(70000, '#'), kJobFileForeign},
        {ours + "* * * * * root /bin/true\n", kJobFileMalformed},
        {kMarker + "\r\nSHELL=/bin/sh\r\n" + line + "\r\n", kJobFileMalformed},
        {kMarker + "\nSHELL=/bin/sh\n" + line, kJobFileMalformed}, // cron skips an unended line
        {kMarker + "\nSHELL=/bin/sh\n30 06" + line.substr(4) + "\n", kJobFileMalformed},
        {kMarker + "\nSHELL=/bin/sh\n30 6 * * 1,1,3,5" + line.substr(14) + "\n", kJobFileMalformed},
        {kMarker + "\nSHELL=/bin/sh\n30 6 * * 1,3,5 root cd /opt/tessivane/ && exec ./Tessivane "
                   "task\n",
         kJobFileMalformed},
        {kMarker + "\nSHELL=/bin/sh\n# never runs, no day chosen: " + line + "\n",
         kJobFileMalformed},
    };
    for (const auto& [text, code] : files) {
        SCOPED_TRACE(text.substr(0, 200));
        cron.Write("Tessivane", text);
        // Foreign and malformed files map to two fixed digit strings.
        expectError(code, code == kJobFileForeign ? "54530001" : "54530002");
    }

    fs::remove(cron.Path() / "Tessivane");
    // A directory under the job file's name counts as existing but is read as foreign.
    fs::create_directory(cron.Path() / "Tessivane");
    EXPECT_TRUE(ScheduledTaskExists());
    expectError(kJobFileForeign, "54530001");

    fs::remove(cron.Path() / "Tessivane");
    ASSERT_EQ(::mkfifo((cron.Dir() + "Tessivane").c_str(), 0644), 0); // never waited on
    expectError(kJobFileForeign, "54530001");

    fs::remove(cron.Path() / "Tessivane");
    // A symlink pointing at itself still counts as existing, even though opening it fails.
    fs::create_symlink("Tessivane", cron.Path() / "Tessivane"); // opens as ELOOP, even for root
    EXPECT_TRUE(ScheduledTaskExists());
    expectError(ELOOP, "00000028");

    EXPECT_EQ(ActivateErrorText(-1), "Error in SchedulingAgent.Activate.Error Code :FFFFFFFF");
}

TEST_F(ScheduledTaskTest, SavingMakesAMissingCronFolderAndRemovingDeletesTheFile) {
    // Without a cron the folder may be missing: saving makes it.
    ::setenv("TESSIVANE_CRON_DIR", (cron.Dir() + "cron.d").c_str(), 1);
    ASSERT_EQ(Create(kCases[0]), 0);
    EXPECT_TRUE(fs::is_regular_file(cron.Path() / "cron.d/Tessivane"));
    EXPECT_EQ(RemoveScheduledTask(), 0);
    EXPECT_FALSE(ScheduledTaskExists());
    // The second removal finds nothing and returns ENOENT.
    EXPECT_EQ(RemoveScheduledTask(), ENOENT);
}

TEST_F(ScheduledTaskTest, AccountsAreNamedAfterTheHost) {
    const auto uname = test::RunProcess({"/bin/uname", "-n"});
    ASSERT_EQ(uname.exitCode, 0);
    // uname prints the node name and a newline; replacing that newline with a backslash must give
    // the prefix, so the prefix is the host name followed by one backslash.
    EXPECT_EQ(DefaultAccountPrefix() + "\n", uname.out.substr(0, uname.out.size() - 1) + "\\\n");
    EXPECT_EQ(AccountUserPart("PC01\\jan"), "jan");
    EXPECT_EQ(AccountUserPart("jan"), "jan");
    EXPECT_EQ(AccountUserPart("PC01\\"), "");
    EXPECT_EQ(AccountUserPart("DOM\\PC\\jan"), "PC\\jan");
}

// The start times from Monday 2024-01-01 00:00 that a weekly schedule gives, as cron_check.py
// prints them.
std::string ExpectedStarts(int hour, int minute, std::uint16_t days) {
    using namespace std::chrono;
    // Indexed by weekday{}.c_encoding(), with 0 for Sunday, the same bit numbering as the Days
    // mask.
    static const char* const kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string starts;
    int found = 0;
    // Walks forward one day at a time until eight starts are collected. days needs a bit from 0 to
    // 6 set or the loop does not end, which is why callers skip Days == 0.
    for (int d = 0; found < 8; ++d) {
        const sys_days day = sys_days{2024y / January / 1} + std::chrono::days{d};
        const unsigned dayOfWeek = weekday{day}.c_encoding(); // 0 Sunday
        if ((days & (1u << dayOfWeek)) == 0)
            continue;
        char text[32];
        // Each start reads like Wed 03 06:30: weekday name, two-digit day of month and zero-padded
        // time, joined with commas.
        std::snprintf(text, sizeof text, "%s %02u %02d:%02d", kNames[dayOfWeek],
                      static_cast<unsigned>(year_month_day{day}.day()), hour, minute);
        starts += (found++ ? "," : "") + std::string(text);
    }
    return starts;
}

TEST_F(ScheduledTaskTest, CronReadsTheJobAsMeant) {
    // python-crontab (with croniter) parses each file as a system crontab: one job, for the
    // user, with SHELL=/bin/sh, starting at the chosen days and time; none for no day.
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     TESSIVANE_SOURCE_DIR "/tests/scheduling/cron_check.py"};
    // Each case's file is renamed to its index, so all four are parsed in one run and each output
    // line can be matched to its case.
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        ASSERT_EQ(Create(kCases[i]), 0);
        fs::rename(cron.Path() / "Tessivane", cron.Path() / std::to_string(i));
        argv.push_back(cron.Dir() + std::to_string(i));
    }
    const auto result = test::RunProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::string expected;
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const auto& c = kCases[i];
        if (c.Days == 0)
            continue;
        // The expected command is the schedule line as cron would pass it to the shell, so quoting
        // and percent escaping are checked against the parser's reading.
        const auto [command, input] = AsCronRunsIt(c.ScheduleLine);
        EXPECT_EQ(input, "");
        // Expected columns: index, user, two True flags, the shell, the command, an empty column,
        // then the starts.
        expected += std::to_string(i) + "\t" + c.User + "\tTrue\tTrue\t/bin/sh\t" + command +
                    "\t\t" + ExpectedStarts(c.Hour, c.Minute, c.Days) + "\n";
    }
    // The commented-out line of a task without days may show as a disabled job; never enabled.
    std::istringstream lines(result.out);
    std::string got;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string index, user, valid, enabled;
        std::getline(columns, index, '\t');
        std::getline(columns, user, '\t');
        std::getline(columns, valid, '\t');
        std::getline(columns, enabled, '\t');
        // Only the fourth column is inspected; lines whose job is reported disabled are dropped
        // before comparing.
        if (enabled != "False")
            got += line + "\n";
    }
    EXPECT_EQ(got, expected);
}

TEST_F(ScheduledTaskTest, TheCommandRunsTheUpdaterInItsFolderAndNothingElse) {
    test::TempFolder root;
    // The folder name holds quotes, $, backticks, $(...), ;, &, |, *, #, >, % and backslashes, and
    // the quoting must neutralise every one of them.
    const fs::path folder =
        root.Path() / "a b'c\"d$HOME`touch f`g;h&i|j*k #l $(touch m) %n\\%o\\p>q";
    fs::create_directories(folder);
    fs::create_directories(root.Path() / "elsewhere");
    const auto updater = folder / "Tessivane";
    // The script writes each argument in brackets, then its physical working directory, to the
    // file named by RECORD.
    test::WriteFile(updater, "#!/bin/sh\n"
                             "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; pwd -P; }"
                             " > \"$RECORD\"\n");
    fs::permissions(updater, fs::perms(0755));

    ASSERT_EQ(CreateScheduledTask(updater.string(), "6:30", 42, "root", "secret"), 0);
    // The command is taken as cron would hand it over and then run by /bin/sh below.
    const auto [command, input] = AsCronRunsIt(ScheduleLine(JobFile()));
    EXPECT_EQ(input, "");

    test::ProcessOptions options;
    options.env["RECORD"] = (root.Path() / "record").string();
    // Started from another folder, so the recorded directory shows that the command changed into
    // the updater's own folder.
    options.cwd = (root.Path() / "elsewhere").string();
    options.timeout = std::chrono::seconds(30);
    const auto run = test::RunProcess({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    // The only argument is task, and the working directory is the folder as resolved by canonical,
    // matching pwd -P.
    EXPECT_EQ(root.Read("record"), "[task]\n" + fs::canonical(folder).string() + "\n");

    // Nothing that the folder's name spells as shell code ran: no file appeared anywhere.
    std::vector<std::string> names;
    // Backticks or $(...) in the name would have created f or m; the sorted listing must hold
    // exactly the four expected entries.
    for (const auto& e : fs::recursive_directory_iterator(root.Path()))
        names.push_back(fs::relative(e.path(), root.Path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{folder.filename().string(),
                                               (folder.filename() / "Tessivane").string(),
                                               "elsewhere", "record"}));
}

} // namespace
} // namespace tsv

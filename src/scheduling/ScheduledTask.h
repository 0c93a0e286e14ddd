#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// The weekly task is one cron job file named "Tessivane" in the cron folder
// (platform::CronDir: $TESSIVANE_CRON_DIR, else /etc/cron.d). The file exists = the task exists.

// Error codes of our own, beside the errno values the operations return. They read as
// "TS" followed by a number in the eight hexadecimal digits of ActivateErrorText.
constexpr int kJobFileForeign = 0x54530001;   // the file was not written by Tessivane
constexpr int kJobFileMalformed = 0x54530002; // it was, but has been changed since
constexpr int kUnknownAccount = 0x54530003;   // no such account, or no usable name
constexpr int kBadSchedule = 0x54530004;      // time text, hour, minute or days out of bounds
constexpr int kBadFolder = 0x54530005;        // a folder that one cron line cannot hold

struct TScheduledTask {
    std::string Account; // "HOST\user", as the task dialog shows and passes it back
    int StartHour = 0;
    int StartMinute = 0;
    std::uint16_t Days = 0; // Sunday 1, Monday 2, Tuesday 4 ... Saturday 64
    std::string Folder;     // the updater's folder the task runs in, ending in "/"
};

struct [[nodiscard]] TScheduledTaskRead {
    std::optional<TScheduledTask> Task;
    int Error = 0; // when there is no task: an errno or one of the codes above
};

// The host name followed by "\".
std::string DefaultAccountPrefix();

// The account part of the dialog's user text: what follows its first "\" (the whole text when it
// has none). CreateScheduledTask splits here; the dialog uses it for its prompt.
std::string AccountUserPart(std::string_view account);

// The job file's full path.
std::string ScheduledTaskPath();
// A job file (or anything else of its name) is there.
bool ScheduledTaskExists();

// Reads the task back. A file that cannot be read gives its errno, one that Tessivane did not
// write kJobFileForeign, one changed by hand kJobFileMalformed.
TScheduledTaskRead ReadScheduledTask();

// Writes the task (replacing an existing one): "Tessivane task" run in the folder of
// `applicationPath` every week on `days` at `timeText` ("H:M", decimal), as the account named
// after the "\" of `account`. The password is not used: cron needs none, so it is neither
// stored nor kept. A missing cron folder is made. Returns 0, kBadSchedule, kUnknownAccount,
// kBadFolder, or the errno of the account look-up or of the write; the job file is left as it
// was unless the result is 0.
int CreateScheduledTask(const std::string& applicationPath, std::string_view timeText,
                        std::uint16_t days, std::string_view account, std::string_view password);

// Deletes the job file. Returns 0 or the errno.
int RemoveScheduledTask();

// "Error in SchedulingAgent.Activate.Error Code :" and the code as eight upper-case hexadecimal
// digits, the message the dialog shows for a task it cannot read.
std::string ActivateErrorText(int code);

} // namespace tsv

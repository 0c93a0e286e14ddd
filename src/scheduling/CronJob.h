#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// Every day bit of the weekly schedule (Sunday 1, Monday 2 ... Saturday 64).
constexpr std::uint16_t kAllDays = 127;

// What one cron job file holds: the updater in `Folder` run as `User` at Hour:Minute on the
// days of `Days` (0 = never).
struct TCronJob {
    int Hour = 0;
    int Minute = 0;
    std::uint16_t Days = 0;
    std::string User;
    std::string Folder; // absolute, ending in "/"
};

// The first line of every file we write; a file without it is somebody else's.
inline constexpr std::string_view kCronJobMarker =
    "# Tessivane weekly task: written by Tessivane's task settings; change or remove it there.";

// The file's text, for example
//   # Tessivane weekly task: written by Tessivane's task settings; change or remove it there.
//   SHELL=/bin/sh
//   30 6 * * 1,3,5 jan cd '/opt/tessivane/' && exec ./Tessivane task
// With no day the schedule line is kept as a comment (cron skips it, every cron alike), its
// day field "-" so that a hand-uncommented copy is refused by cron rather than run daily:
//   # never runs, no day chosen: 30 6 * * - jan cd '/opt/tessivane/' && exec ./Tessivane task
// The job must be valid (CronJobIsValid).
std::string RenderCronJob(const TCronJob& job);

// Hour 0-23, minute 0-59, days within kAllDays.
bool CronScheduleIsValid(int hour, int minute, std::uint16_t days);
// A user name that is one cron field: not empty, no blank or control character, no leading "#".
bool CronUserIsValid(std::string_view user);
// An absolute folder ending in "/" without control characters (a line break would end the line).
bool CronFolderIsValid(std::string_view folder);
// All three.
bool CronJobIsValid(const TCronJob& job);

// The job of a text that RenderCronJob wrote, byte for byte; nothing for any other text.
std::optional<TCronJob> ParseCronJob(std::string_view text);

// `folder` as one word for /bin/sh inside a cron command: single-quoted, so nothing in it is
// expanded or run, with every "'" written as '\'' and every "%" (which cron would turn into a
// line break) as '\%' (the quote closed, the escaped "%" for cron, which takes the backslash
// away again, and the quote reopened).
std::string QuoteForCronShell(std::string_view folder);

} // namespace tsv

#include "scheduling/ScheduledTask.h"

#include "common/Text.h"
#include "platform/Cron.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"
#include "platform/HostFacts.h"
#include "scheduling/CronJob.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace tsv {

namespace {

// Far more than a job file of ours holds: a bigger file is not ours and is not read whole.
constexpr std::size_t kJobFileLimit = 64 * 1024;

} // namespace

std::string DefaultAccountPrefix() {
    return platform::HostName() + "\\";
}

std::string AccountUserPart(std::string_view account) {
    const auto backslash = account.find('\\');
    return std::string(backslash == std::string_view::npos ? account
                                                           : account.substr(backslash + 1));
}

std::string ScheduledTaskPath() {
    return platform::CronDir() + "/Tessivane";
}

bool ScheduledTaskExists() {
    return platform::PathExists(ScheduledTaskPath());
}

TScheduledTaskRead ReadScheduledTask() {
    const auto read = platform::ReadSmallFile(ScheduledTaskPath(), kJobFileLimit);
    if (!read.Ok()) {
        const int err = read.Result.SystemError;
        return {std::nullopt, err == EINVAL || err == EFBIG ? kJobFileForeign : err};
    }
    const std::string& text = read.Value;
    const auto job = ParseCronJob(text);
    if (!job) {
        const bool ours = text.starts_with(kCronJobMarker);
        return {std::nullopt, ours ? kJobFileMalformed : kJobFileForeign};
    }
    return {TScheduledTask{DefaultAccountPrefix() + job->User, job->Hour, job->Minute, job->Days,
                           job->Folder},
            0};
}

int CreateScheduledTask(const std::string& applicationPath, std::string_view timeText,
                        std::uint16_t days, std::string_view account,
                        [[maybe_unused]] std::string_view password) {
    const auto colon = timeText.find(':');
    const auto hour = ParseDecimal(timeText.substr(0, colon));
    const auto minute =
        colon == std::string_view::npos ? std::nullopt : ParseDecimal(timeText.substr(colon + 1));
    if (!hour || !minute || !CronScheduleIsValid(*hour, *minute, days))
        return kBadSchedule;
    // A path without "/" gives an empty folder, refused below.
    const TCronJob job{*hour, *minute, days, AccountUserPart(account),
                       applicationPath.substr(0, applicationPath.rfind('/') + 1)};
    if (!CronUserIsValid(job.User))
        return kUnknownAccount;
    if (!CronFolderIsValid(job.Folder))
        return kBadFolder;
    if (const int err = platform::LookUpAccount(job.User))
        return err == ENOENT ? kUnknownAccount : err;

    // A system without cron may lack the folder; the task is saved all the same, for the day a
    // cron is installed.
    std::error_code ec;
    std::filesystem::create_directories(platform::CronDir(), ec);
    if (ec)
        return ec.value();
    // Cron ignores a job file that group or others may write.
    return platform::WriteFileAtomically(ScheduledTaskPath(), RenderCronJob(job), 0644).SystemError;
}

int RemoveScheduledTask() {
    std::error_code ec;
    if (!std::filesystem::remove(ScheduledTaskPath(), ec) && !ec)
        return ENOENT;
    return ec.value();
}

std::string ActivateErrorText(int code) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(code));
    return std::string("Error in SchedulingAgent.Activate.Error Code :") + digits;
}

} // namespace tsv

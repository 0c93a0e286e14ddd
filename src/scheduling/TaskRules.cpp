/*
 * Holds the scheduled-task dialog's logic on top of the ScheduledTask functions. It fills the
 * fields from an existing job file, wraps spin-edit text, checks the time, repeats input boxes
 * until an answer is usable, and turns a result code into a message line. Input boxes are shown
 * only through the TAskText callback, so nothing here touches a window.
 */
#include "scheduling/TaskRules.h"

#include "common/Text.h"
#include "platform/Cron.h"
#include "scheduling/CronJob.h"
#include "scheduling/ScheduledTask.h"

#include <cerrno>
#include <cstdio>

namespace tsv {

TTaskFill FillTaskFields() {
    TTaskFill fill;
    fill.Fields.User = DefaultAccountPrefix();
    // No job file keeps the fresh fields with ReadError 0; an unreadable one also keeps them but
    // reports its code.
    if (!ScheduledTaskExists())
        return fill;
    const TScheduledTaskRead read = ReadScheduledTask();
    if (!read.Task) {
        fill.ReadError = read.Error;
        return fill;
    }
    fill.Fields.User = read.Task->Account;
    // std::to_string writes no leading zero: 6:05 fills "6" and "5".
    fill.Fields.Hour = std::to_string(read.Task->StartHour);
    fill.Fields.Minute = std::to_string(read.Task->StartMinute);
    fill.Fields.Days = read.Task->Days;
    return fill;
}

std::string WrapHourText(std::string_view text) {
    // Only the exact texts one step past the range are mapped; "25" or "-2" pass through unchanged
    // and fail TaskTimeIsValid.
    if (text == "24")
        return "00";
    if (text == "-1")
        return "23";
    return std::string(text);
}

std::string WrapMinuteText(std::string_view text) {
    if (text == "60")
        return "00";
    if (text == "-1")
        return "59";
    return std::string(text);
}

bool TaskTimeIsValid(std::string_view hour, std::string_view minute) {
    const auto h = ParseDecimal(hour);
    const auto m = ParseDecimal(minute);
    // Days 0 always meets the day bound, so only the hour and minute decide.
    return h && m && CronScheduleIsValid(*h, *m, 0);
}

std::string AskTaskUser(std::string user, const TAskText& ask) {
    // The preset "HOST\" has an empty user part, so cancelling, which returns the preset, keeps
    // the loop going until a name is typed. A text without "\", such as "jan", passes whole.
    while (AccountUserPart(user).empty()) {
        const TPrompt prompt{"Podaj użytkownika...",
                             "Proszę podać nazwę użytkownika:", DefaultAccountPrefix(), false};
        user = ask(prompt).value_or(prompt.Preset);
    }
    return user;
}

std::string AskTaskPassword(std::string password, std::string_view userPart, const TAskText& ask) {
    while (password.empty()) {
        const TPrompt prompt{
            "Podaj hasło...",
            "Proszę podać hasło dla użytkownika \"" + std::string(userPart) + "\":", "", true};
        // A cancelled or empty box leaves the password empty, so the loop asks again.
        password = ask(prompt).value_or("");
    }
    return password;
}

std::string TaskFailureDetail(int code, std::string_view account) {
    switch (code) {
    case kUnknownAccount:
        return "Nie ma w systemie użytkownika \"" + AccountUserPart(account) + "\".";
    case kBadFolder:
        return "Katalogu programu nie można zapisać w zadaniu cron.";
    case EACCES:
    case EPERM:
    // These codes mean the cron folder could not be changed, so they share one message naming
    // CronDir.
    case EROFS:
        return "Brak uprawnień do zmiany plików w katalogu " + platform::CronDir() + ".";
    default:
        break;
    }
    char digits[9];
    // Any other code, including an errno or kBadSchedule, is shown as eight hexadecimal digits:
    // ENOENT (2) gives "00000002".
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(code));
    return std::string("Kod błędu: ") + digits;
}

} // namespace tsv

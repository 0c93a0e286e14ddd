#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// The rules of the scheduled-task dialog; the window only shows them.

inline constexpr std::string_view kTaskAdded = "Zadanie dodano pomyślnie!";
inline constexpr std::string_view kTaskNotAdded = "Wystąpił błąd podczas dodawania zadania!";
inline constexpr std::string_view kTaskNotRemoved = "Wystąpił błąd podczas usuwania zadania!";
inline constexpr std::string_view kNoCronDaemon =
    "Ostrzeżenie: W systemie nie zainstalowano usługi cron - zadanie nie zostanie uruchomione!";
inline constexpr std::string_view kBadTaskTime =
    "Ostrzeżenie: Godzina musi być liczbą od 0 do 23, a minuta liczbą od 0 do 59!";
inline constexpr std::string_view kRemoveTaskQuestion = "Na pewno chcesz usunąć zadanie?";
inline constexpr std::string_view kRemoveTaskCaption = "Usuwanie zadania";

// The dialog's fields as text.
struct TTaskFields {
    std::string User;          // "HOST\user"
    std::string Hour = "00";   // as the spin edit shows it
    std::string Minute = "00"; // as the spin edit shows it
    std::uint16_t Days = 0;    // Sunday 1, Monday 2 ... Saturday 64
};

struct TTaskFill {
    TTaskFields Fields;
    int ReadError = 0; // a job file is there but cannot be read as a task: its code
};

// The fields for a new opening: DefaultAccountPrefix, 00:00 and no day; with a task, its account,
// hour and minute (plain decimal numbers) and days. A job file that cannot be read leaves the
// fresh values and gives the code for ActivateErrorText.
TTaskFill FillTaskFields();

// The spin edits wrap at the ends of the arrows' range: "24" hours is "00", "-1" is "23"; "60"
// minutes is "00", "-1" is "59". Any other text stays as it is.
std::string WrapHourText(std::string_view text);
std::string WrapMinuteText(std::string_view text);

// Hour 0-23 and minute 0-59, each a decimal number ("007" is 7).
bool TaskTimeIsValid(std::string_view hour, std::string_view minute);

// One input box: its caption, prompt and preset text; a secret is not shown as typed.
struct TPrompt {
    std::string Caption;
    std::string Prompt;
    std::string Preset;
    bool Secret = false;
};
// Shows the box; the text entered, or nothing when it was cancelled.
using TAskText = std::function<std::optional<std::string>(const TPrompt&)>;

// Until the user text names a user after its "\", asks for one, the box preset to
// DefaultAccountPrefix. Cancelling gives the preset back, so the box comes again.
std::string AskTaskUser(std::string user, const TAskText& ask);

// Until the password is not empty, asks for the password of `userPart`. Cancelling gives an empty
// text, so the box comes again.
std::string AskTaskPassword(std::string password, std::string_view userPart, const TAskText& ask);

// The line that follows kTaskNotAdded or kTaskNotRemoved: why the job file could not be written
// or removed (`account` is the user text of the dialog).
std::string TaskFailureDetail(int code, std::string_view account);

} // namespace tsv

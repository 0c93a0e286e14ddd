/*
 * Gives the wizard's welcome lines as a list and a plain-text summary of the run's settings.
 * Neither function changes the settings or the run state it reads.
 */
#include "reporting/StatusTexts.h"

namespace tsv {

std::vector<std::string> WelcomeText() {
    return {"",
            "",
            "Witamy w programie Tessivane!",
            "",
            "",
            "Prosimy o zamknięcie wszystkich aplikacji firmy Quorindale, gdyż w przeciwnym",
            "wypadku przeprowadzenie aktualizacji nie będzie możliwe!"};
}

std::string DebugInfoText(const TSettings& settings, const TRunState& run,
                          std::string_view serverAddress) {
    std::string userId = run.UserID;
    // Only the first "-" of the UserID turns back into "/". For example, "ab-cd-ef" shows as
    // "ab/cd-ef".
    if (auto dash = userId.find('-'); dash != std::string::npos)
        userId[dash] = '/';
    std::string text;
    text += "UpdateProtocol = " + settings.UpdateProtocol + '\r';
    text += "UpdateServer = " + std::to_string(settings.UpdateServer) + '\r';
    text += "DeleteFiles = " + settings.DeleteFiles + '\r';
    text += "UserID = " + userId + '\r';
    text += "ServerAddress = " + std::string(serverAddress) + '\r';
    // TempDir comes last, with no CR after it, so the six lines carry five separators.
    text += "TempDir = " + run.TempDir;
    return text;
}

} // namespace tsv

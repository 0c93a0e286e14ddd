#pragma once

#include "common/DateTime.h"
#include "model/RunState.h"
#include "model/UserInterface.h"

#include <string>
#include <string_view>
#include <vector>

namespace tsv {

inline constexpr std::string_view kErrorCaption = "Błąd programu Tessivane";

// Records errors and warnings the way the run mode wants them, and holds the run's lines.
class TReporter {
public:
    TReporter(TUserInterface& ui, const TRunState& run) : ui_(ui), run_(run) {}

    // Wizard: a modal box captioned "Błąd programu Tessivane". Automatic run: one line of
    // ErrorList. Changes no flag; callers that fail the run set it themselves.
    void WriteError(std::string_view errorDescription);
    // An error and what caused it, the line "Przyczyna: " + cause + ".": the wizard's box shows
    // both; in either mode both go to ErrorList, so that the log and the report say what failed.
    void WriteErrorWithCause(std::string_view errorDescription, std::string_view cause);

    std::vector<std::string> ErrorList;   // only ever appended to
    std::vector<std::string> ReportLines; // the run's report
    TDateTime ReportTime = 0;

private:
    TUserInterface& ui_;
    const TRunState& run_;
};

} // namespace tsv

#pragma once

#include "common/Clock.h"
#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/RunState.h"
#include "model/Settings.h"
#include "platform/HostFacts.h"

#include <string>

namespace tsv {

// What WriteReport reads and changes.
struct TReportScope {
    TModules& modules;
    const TSettings& settings;
    TRunState& run;
    TReporter& reporter;
    std::string executablePath; // full path of the running updater
    const TClock& clock;
};

struct [[nodiscard]] TReportOutcome {
    std::string ReportName; // empty when Logging is "no" or the report could not be written
    std::string ReportPath; // TempDir + ReportName
    std::string Failure;    // the error line when the report could not be written, else empty
};

// Appends the run's lines to "Tessivane.log" beside the executable and, unless Logging is
// "no", appends the report to ReportLines, writes it to TempDir + ReportName and stamps
// "LastUpdate". A log that cannot be written loses its lines silently; a report file that
// cannot be written gives its error line in Failure, which the log receives too: no stamp then,
// and nothing to submit. A run without a temporary folder (stopped at start-up) writes no
// report, nor does a UserID that makes no report name the receiver takes (IsSafeReportName),
// after a warning line in the log that says so. Control
// characters in the lines (text from the server) go to the log and the report escaped
// (EscapeControls), so no line can be forged and no terminal driven.
TReportOutcome WriteLogAndReport(TReportScope scope, const platform::ComputerFacts& facts);

// Kilobytes as the log and the report show them: rounded up.
std::int64_t ReportKilobytes(std::int64_t bytes);

} // namespace tsv

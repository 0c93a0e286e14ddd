#pragma once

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
};

struct TReportOutcome {
    std::string ReportName; // empty when Logging is "no"
    std::string ReportPath; // TempDir + ReportName
};

// Appends the run's lines to "Tessivane.log" beside the executable and, unless Logging is
// "no", appends the report to ReportLines, writes it to TempDir + ReportName and stamps
// "LastUpdate". A log that cannot be written loses its lines silently; a report file that
// cannot be written throws std::runtime_error (no stamp then, and nothing to submit), and so does
// a UserID that makes no report name the receiver takes (IsSafeReportName), after a warning line
// in the log that says so. Control
// characters in the lines (text from the server) go to the log and the report escaped
// (EscapeControls), so no line can be forged and no terminal driven.
TReportOutcome WriteLogAndReport(TReportScope scope, const platform::ComputerFacts& facts);

// Kilobytes as the log and the report show them: rounded up.
std::int64_t ReportKilobytes(std::int64_t bytes);

} // namespace tsv

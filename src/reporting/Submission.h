#pragma once

#include "startup/Modules.h"

#include <string>
#include <vector>

namespace tsv {

// A report is sent when the last module did not simply find everything up to date, or when the
// server asked for every report.
bool ShouldSubmitReport(const TProg* currentProg, bool logAll);

// The report's text as the remote log script reads it: every line followed by CR LF, then CR LF
// pairs as "!br!" and blanks as "!sp!".
std::string LogMessageText(const std::vector<std::string>& reportLines);

// The query of the remote log script: "filename=" + name + "&message=" + text, both values
// percent-encoded after the substitutions, so "&", "#", "%" and Polish letters reach the script
// as they were.
std::string LogQuery(const std::string& reportName, const std::vector<std::string>& reportLines);

// Percent-encodes everything but unreserved characters (RFC 3986) and "!".
std::string PercentEncodeQueryValue(const std::string& value);

} // namespace tsv

#pragma once

#include "engine/transfer/Url.h"
#include "model/Modules.h"

#include <string>
#include <vector>

namespace tsv {

// A report is sent when the last module did not simply find everything up to date, or when the
// server asked for every report.
bool ShouldSubmitReport(const TProg* currentProg, bool logAll);

// The query of the remote log script, the report's name then its message text
// (EncodeReportMessage). The URL builder
// percent-encodes both values after the substitutions, so "&", "#", "%" and Polish letters
// reach the script as they were.
TQuery LogQuery(const std::string& reportName, const std::vector<std::string>& reportLines);

} // namespace tsv

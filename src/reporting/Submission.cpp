/*
 * Decides whether a report is sent and builds the query that carries its name and encoded lines.
 */
#include "reporting/Submission.h"

#include "formats/ReportMessage.h"

namespace tsv {

bool ShouldSubmitReport(const TProg* currentProg, bool logAll) {
    // A run with no current module always sends its report.
    return logAll || currentProg == nullptr || currentProg->ActSuccess != TActSuccess::UpToDate;
}

TQuery LogQuery(const std::string& reportName, const std::vector<std::string>& reportLines) {
    return {{std::string(kReportNameParameter), reportName},
            {std::string(kReportMessageParameter), EncodeReportMessage(reportLines)}};
}

} // namespace tsv

#include "reporting/Submission.h"

namespace tsv {

bool ShouldSubmitReport(const TProg* currentProg, bool logAll) {
    return logAll || currentProg == nullptr || currentProg->ActSuccess != 2;
}

std::string LogMessageText(const std::vector<std::string>& reportLines) {
    std::string text;
    for (const auto& line : reportLines)
        text += line + "\r\n";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            out += "!br!";
            ++i;
        } else if (text[i] == ' ') {
            out += "!sp!";
        } else {
            out += text[i];
        }
    }
    return out;
}

TQuery LogQuery(const std::string& reportName, const std::vector<std::string>& reportLines) {
    return {{"filename", reportName}, {"message", LogMessageText(reportLines)}};
}

} // namespace tsv

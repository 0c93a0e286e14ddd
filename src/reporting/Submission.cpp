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

std::string PercentEncodeQueryValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                           c == '!';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string LogQuery(const std::string& reportName, const std::vector<std::string>& reportLines) {
    return "filename=" + PercentEncodeQueryValue(reportName) +
           "&message=" + PercentEncodeQueryValue(LogMessageText(reportLines));
}

} // namespace tsv

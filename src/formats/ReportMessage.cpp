/*
 * Encodes a report's lines into the message parameter's text and decodes a received one,
 * converting non-UTF-8 bytes from Windows-1250 before the markers are undone.
 */
#include "formats/ReportMessage.h"

#include "common/Encoding.h"

namespace tsv {

namespace {

constexpr std::string_view kLineEnd = "!br!";
constexpr std::string_view kBlank = "!sp!";

} // namespace

std::string EncodeReportMessage(const std::vector<std::string>& reportLines) {
    std::string text;
    for (const auto& line : reportLines)
        text.append(line).append("\r\n");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the pair CR LF becomes "!br!", and a lone CR or LF stays: {"a b"} gives
        // "a!sp!b!br!".
        if (text.compare(i, 2, "\r\n") == 0) {
            out += kLineEnd;
            ++i;
        } else if (text[i] == ' ') {
            out += kBlank;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DecodeReportMessage(std::string_view message) {
    // The markers are ASCII, so converting first leaves them for the loop to find.
    const std::string text = ReportBytesAsUtf8(message);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, kLineEnd.size(), kLineEnd) == 0) {
            out.append("\r\n");
            i += kLineEnd.size();
        } else if (text.compare(i, kBlank.size(), kBlank) == 0) {
            out.push_back(' ');
            i += kBlank.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::string ReportBytesAsUtf8(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1250ToUtf8(bytes);
}

} // namespace tsv

#pragma once

#include <string>
#include <string_view>
#include <vector>

// A report as it travels to the receiver script: the query parameters "filename" (the report's
// name) and "message" (its text). The text is the report's lines, each followed by CR LF, with
// every CR LF then written "!br!" and every blank "!sp!"; the URL's own percent-encoding comes
// on top of that. The receiver undoes the two substitutions. Text that already holds "!br!" or
// "!sp!" cannot be told from a substitution: the receiver reads it as a line end or blank.
namespace tsv {

inline constexpr std::string_view kReportNameParameter = "filename";
inline constexpr std::string_view kReportMessageParameter = "message";

// The message text of the report's lines.
std::string EncodeReportMessage(const std::vector<std::string>& reportLines);

// The report's text (lines ending in CR LF) from a received message. Bytes that are not valid
// UTF-8 (an older updater sends its 8-bit code page) are read as Windows-1250.
std::string DecodeReportMessage(std::string_view message);

// A received name or text as UTF-8: as it is when valid, else read as Windows-1250.
std::string ReportBytesAsUtf8(std::string_view bytes);

} // namespace tsv

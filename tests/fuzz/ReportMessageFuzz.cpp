// A report as the receiver takes it from the query: its name checked, its text decoded (the
// sender's substitutions undone, an older updater's code page read).
#include "FuzzInput.h"
#include "HttpRequest.h"
#include "Reports.h"
#include "formats/ReportMessage.h"
#include "formats/ReportName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv::server;
    const std::string_view bytes = tsv::fuzz::Text(data, size);
    const auto split = bytes.find('&');
    const std::string name = PercentDecode(bytes.substr(0, split), true);
    if (tsv::IsSafeReportName(name) && tsv::IsSafeReportName(tsv::ReportBytesAsUtf8(name)))
        tsv::fuzz::Check(name.find('/') == std::string::npos && name.front() != '.',
                         "a safe name is a plain file name");
    if (split != std::string_view::npos)
        (void)tsv::DecodeReportMessage(PercentDecode(bytes.substr(split + 1), true));
    return 0;
}

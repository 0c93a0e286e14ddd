// A stored report as the dashboard reads it from the reports folder: its file name (the first
// line of the input) and its bytes (the rest), in UTF-8 or the updater's code page.
#include "FuzzInput.h"
#include "ReportReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv::server;
    const std::string_view bytes = tsv::fuzz::Text(data, size);
    const auto split = bytes.find('\n');
    const std::string_view name = bytes.substr(0, split);
    const std::string_view content =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    const auto parsed = ParseReportName(name);
    const auto report = ReadReport(name, content);
    tsv::fuzz::Check(!report || parsed, "a report is read only under a report's name");
    if (!report)
        return 0;
    tsv::fuzz::Check(report->UserID == parsed->UserID && report->Time == parsed->Time,
                     "the report is the name's");
    for (std::size_t i = 0; i < report->Modules.size(); ++i)
        tsv::fuzz::Check(report->Modules[i].Position == static_cast<int>(i),
                         "modules keep their order");
    return 0;
}

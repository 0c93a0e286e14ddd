/*
 * Builds the dashboard page from the report files in one or more receivers' folders. Dashboard
 * checks the options first; then ReadFolder reads the folders in turn, adding every readable
 * report to a single TInstalledBase and counting skipped files through it. The base's summary is
 * rendered by DashboardPage, written to a staged file and committed.
 */
#include "Dashboard.h"

#include "Files.h"
#include "InstalledBase.h"
#include "ReportReader.h"
#include "ToolError.h"
#include "common/Clock.h"

#include <fstream>
#include <system_error>

namespace tsv::server {
namespace {

// A report is a few kilobytes; anything far larger is no report of ours.
constexpr std::uintmax_t kMaxReportBytes = 16 << 20;

// The file into `buffer` (reused, so that reading many small files allocates little).
bool ReadInto(const std::filesystem::path& path, std::uintmax_t size, std::string& buffer) {
    std::ifstream in(path, std::ios::binary);
    buffer.resize(size);
    in.read(buffer.data(), static_cast<std::streamsize>(size));
    // gcount trims the buffer to what actually arrived, which can be less if the file shrank after
    // its size was taken; a read that stopped at end of file still counts as success.
    buffer.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad() && (in.good() || in.eof());
}

void ReadFolder(const std::filesystem::path& folder, TInstalledBase& base, std::ostream& warnings) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw TToolError("cannot read the reports folder " + folder.string() + ": " + ec.message());
    std::string buffer;
    // Each skip adds to the base's skipped count and writes one warning line.
    const auto skip = [&](const fs::path& path, const std::string& why) {
        base.Skip();
        warnings << "tessivane-server: dashboard: skipped " << path.string() << ": " << why << "\n";
    };
    // increment(ec) ends the loop on an iteration error rather than throwing, and the error is
    // reported after the loop.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // The receivers' own files (the file being stored, the lock, the rate state).
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code statError;
        // Subfolders, other non-regular entries and entries whose type cannot be read are passed
        // over silently and are not counted.
        if (!it->is_regular_file(statError))
            continue;
        const auto size = it->file_size(statError);
        if (statError)
            skip(path, statError.message());
        else if (size > kMaxReportBytes)
            skip(path, "too large for a report");
        else if (!ReadInto(path, size, buffer))
            skip(path, "cannot be read");
        else if (const auto report = ReadReport(name, buffer))
            base.Add(*report);
        else
            skip(path, "not a report");
    }
    if (ec)
        throw TToolError("cannot read the reports folder " + folder.string() + ": " + ec.message());
}

} // namespace

TDashboardSummary Dashboard(const TDashboardOptions& o, std::ostream& warnings) {
    if (o.Reports.empty())
        throw TUsageError("--reports is required");
    // All options are checked before any folder is read, so a usage error leaves Out untouched.
    if (o.SinceDays && (*o.SinceDays < 1 || *o.SinceDays > 3660))
        throw TUsageError("--since must lie between 1 and 3660 days");
    if (o.Out.empty())
        throw TUsageError("--out is required");
    TInstalledBase base(SystemClock().NowLocal(), o.SinceDays);
    for (const auto& folder : o.Reports)
        ReadFolder(folder, base, warnings);
    const TDashboardData data = base.Summarise();
    TStaging staging;
    // Commit is reached only after rendering and the staged write have returned, so an exception
    // from either never reaches it.
    WriteFileSynced(staging.Stage(o.Out), DashboardPage(data, o.Language));
    staging.Commit();
    // Skipped is the count the base kept through every skip call.
    return {data.Reports, data.Skipped, data.Installations.size()};
}

} // namespace tsv::server

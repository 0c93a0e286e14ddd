/*
 * Stores a report by writing it whole to a hidden ".incoming-" file, hard-linking that file under
 * the first free name, then removing the hidden file.
 */
#include "Reports.h"

#include "Files.h"
#include "ToolError.h"
#include "formats/ReportMessage.h"
#include "formats/ReportName.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tsv::server {

std::filesystem::path StoreReport(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view text) {
    static std::atomic<unsigned> counter{0};
    const std::string plain = ReportBytesAsUtf8(name);
    if (!IsSafeReportName(plain))
        throw TToolError("unsafe report name");
    // "name-2.txt", "name-3.txt", ... beside a taken "name.txt".
    const auto numberedName = [](const std::string& stem, int n, const std::string& ext) {
        std::string name = stem;
        name.append("-").append(std::to_string(n)).append(ext);
        return name;
    };
    // The process id, together with a counter shared by all calls, keeps two stores running at
    // once from writing the same file. The leading dot keeps the file out of the folder's byte
    // count and out of what is served.
    const auto incoming =
        folder / (".incoming-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    WriteFileSynced(incoming, text, 0640);
    const std::filesystem::path base(plain);
    const std::string stem = base.stem().string(), ext = base.extension().string();
    // Tries the name itself, then "-2" up to "-9999": when "x.txt" is taken, the next name tried
    // is "x-2.txt".
    for (int n = 1; n < 10000; ++n) {
        auto target = folder / (n == 1 ? plain : numberedName(stem, n, ext));
        // link() refuses an existing name, so a report never replaces another.
        if (::link(incoming.c_str(), target.c_str()) == 0) {
            ::unlink(incoming.c_str());
            return target;
        }
        // Any failure other than a taken name ends the search at once.
        if (errno != EEXIST) {
            const std::string reason = std::strerror(errno);
            ::unlink(incoming.c_str());
            throw TToolError("cannot store report " + target.string() + ": " + reason);
        }
    }
    ::unlink(incoming.c_str());
    throw TToolError("too many reports named " + plain);
}

} // namespace tsv::server

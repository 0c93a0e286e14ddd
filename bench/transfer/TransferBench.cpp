// Fetches a list of server paths over HTTP into a folder the way the download pass does: one
// TTransfer (one HTTP client, so one kept-alive connection, with the progress gauge attached),
// FetchToFile with the expected size, pending events after each file. Prints the elapsed time
// of the fetches and the peak resident memory of the process. bench/transfer.sh runs it against
// curl on the same server.
//
//   bench_transfer HOST:PORT LIST OUTDIR
//
// LIST holds one file a line: the server path, a tab, the size in bytes. Each file is written
// to OUTDIR under the last part of its path.

#include "engine/transfer/Transfer.h"
#include "platform/Processes.h"
#include "startup/HeadlessUi.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TItem {
    std::string Path;
    std::int64_t Size = -1;
};

bool ReadList(const char* file, std::vector<TItem>& items) {
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        TItem item;
        const auto tab = line.find('\t');
        item.Path = line.substr(0, tab);
        if (tab != std::string::npos)
            item.Size = std::stoll(line.substr(tab + 1));
        items.push_back(std::move(item));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_transfer HOST:PORT LIST OUTDIR\n");
        return 2;
    }
    std::vector<TItem> items;
    if (!ReadList(argv[2], items)) {
        std::perror(argv[2]);
        return 2;
    }
    const std::string outDir = std::string(argv[3]) + "/";

    tsv::HeadlessUi ui(false);
    tsv::TTransfer transfer(ui);
    transfer.IdHTTP.SetServerAddress(argv[1]);

    std::int64_t bytes = 0;
    long connects = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const TItem& item : items) {
        const std::string local = outDir + item.Path.substr(item.Path.rfind('/') + 1);
        const tsv::TTransferResult result =
            transfer.IdHTTP.FetchToFile(item.Path, local, item.Size);
        transfer.Progress.ProcessEvents(true);
        if (!result.Ok()) {
            std::fprintf(stderr, "%s: %s\n", item.Path.c_str(), result.Message.c_str());
            return 1;
        }
        connects += transfer.IdHTTP.LastConnectCount();
        transfer.Progress.ProgressBytes += item.Size;
        bytes += item.Size;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // One line of key=value pairs for the script.
    std::printf("files=%zu bytes=%lld seconds=%.4f connections=%ld maxrss_kb=%ld\n", items.size(),
                static_cast<long long>(bytes), seconds, connects, tsv::platform::PeakResidentKb());
    return 0;
}

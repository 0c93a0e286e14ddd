#pragma once

#include "common/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tsv {

// The most one fetch may bring when the index does not give its size: everything fetched into
// memory (modules list, index, obsolete list, Update.ver), the updater's archive and a file
// listed without a size. An index of 1,000,000 entries (about 100 MB of text) still fits; a
// server that sends without end is stopped long before the memory or the disk runs out.
inline constexpr std::int64_t kFetchLimit = 256LL * 1024 * 1024;

// Bounds and the local end of the clients' connections: the only place where they are set.
struct TClientOptions {
    // A connection that cannot be made in this time fails.
    std::chrono::milliseconds ConnectTimeout{30'000};
    // A transfer that moves fewer than MinimumRate bytes a second on average over any window of
    // this length fails as a TransferError (a server that trickles keeps no run alive); an FTP
    // reply that does not come in this time fails too.
    std::chrono::seconds StallTimeout{60};
    // 1 KB/s: slower than any line an update can be fetched over, faster than a trickle.
    std::int64_t MinimumRate = 1024;
    // See kFetchLimit.
    std::int64_t FetchLimit = kFetchLimit;
    // 0: any local port. Otherwise connections bind their local end to this port only (for a
    // firewall that allows one source port; an FTP data connection would compete for it).
    int LocalPort = 0;
    // Once this is set (the program is ending), a transfer ends at its next progress event, which
    // libcurl gives at least about once a second, with its partial file removed.
    const std::atomic<bool>* Stop = nullptr;
    // Where the rate window takes its time from.
    const TClock* Clock = &SystemClock();
    // A download into a file that breaks after bytes arrived (the connection closed or reset, a
    // stall past the rate window, a time-out) goes on from the bytes written, once after each of
    // these pauses; then it fails.
    std::vector<std::chrono::milliseconds> ResumePauses{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
    // The time the pauses are measured in and spent (a test gives its own).
    std::function<std::chrono::steady_clock::time_point()> Now = &std::chrono::steady_clock::now;
    std::function<void(std::chrono::milliseconds)> Sleep = [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
    };
};

// Progress event: bytes of the current transfer so far; `final` on the last call of a
// successful transfer. It runs inside the transfer and may run any code (the windows' pending
// events); an exception it throws ends the transfer and reaches the caller of the fetch or
// upload, with nothing of the transfer kept.
using TWorkEvent = std::function<void(std::int64_t transferred, bool final)>;

} // namespace tsv

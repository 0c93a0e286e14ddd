#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tsv {

// Time-outs and the local end of the clients' connections.
struct TClientOptions {
    // A connection that cannot be made in this time fails.
    std::chrono::milliseconds ConnectTimeout{30'000};
    // A transfer (or an FTP reply) that moves no byte for this long fails as a TransferError.
    std::chrono::seconds StallTimeout{60};
    // 0: any local port. Otherwise connections bind their local end to this port only (for a
    // firewall that allows one source port; an FTP data connection would compete for it).
    int LocalPort = 0;
};

// Progress event: bytes of the current transfer so far; `final` on the last call of a
// successful transfer. It runs inside the transfer and may run any code (the windows' pending
// events); an exception it throws ends the transfer and reaches the caller of the fetch or
// upload, with nothing of the transfer kept.
using TWorkEvent = std::function<void(std::int64_t transferred, bool final)>;

} // namespace tsv

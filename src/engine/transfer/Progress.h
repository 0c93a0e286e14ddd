#pragma once

#include "common/Clock.h"
#include "model/UserInterface.h"

#include <chrono>
#include <cstdint>

namespace tsv {

// Drives the progress gauge from the transfers' byte counts and keeps the windows alive while a
// transfer blocks the thread. The gauge shows kilobytes from the start of the phase:
// (ProgressBytes + bytes of the current transfer) / 1024, rounded down. Updating the gauge and
// processing pending events happen at most about 20 times a second; a forced update always
// happens.
class TProgress {
public:
    explicit TProgress(TUserInterface& ui, const TClock& clock = SystemClock())
        : ui_(ui), clock_(clock) {}

    // Bytes already finished in the current phase (download or installation); the callers reset
    // and advance it. 64-bit: module files over 2 GB exist.
    std::int64_t ProgressBytes = 0;

    // The progress events of the HTTP and the FTP client: `transferred` counts the bytes of
    // the current transfer so far.
    void IdHTTPWork(std::int64_t transferred, bool force = false) { Work(transferred, force); }
    void IdFTPWork(std::int64_t transferred, bool force = false) { Work(transferred, force); }

    // Pending events only (after a transfer, after a status change); throttled like Work.
    void ProcessEvents(bool force = false);

    // The gauge value for `transferred` bytes of the current transfer.
    std::int64_t GaugeValue(std::int64_t transferred) const;

    static constexpr std::chrono::milliseconds kInterval{50};

private:
    void Work(std::int64_t transferred, bool force);
    bool Due(bool force);

    TUserInterface& ui_;
    const TClock& clock_;
    std::chrono::steady_clock::time_point last_{};
    bool started_ = false;
};

} // namespace tsv

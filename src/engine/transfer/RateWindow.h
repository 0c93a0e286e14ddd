#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace tsv {

// Tells a transfer that is too slow to go on: fewer than `minimumRate` bytes a second on
// average over the last `window`. A stall is a rate of 0; a server that sends a few bytes now
// and then cannot keep a run alive either, as it could under "one byte per window".
class TRateWindow {
public:
    using TTime = std::chrono::steady_clock::time_point;

    TRateWindow(std::int64_t minimumRate, std::chrono::milliseconds window)
        : minimumRate_(minimumRate), window_(window) {}

    // The transfer begins: nothing judged before a whole window has passed.
    void Start(TTime now);
    // The transfer has moved `bytes` in all by `now`. True when it moved too few during the
    // window that ends now. A minimum rate of 0 never judges.
    bool TooSlow(TTime now, std::int64_t bytes);

private:
    struct TSample {
        TTime At;
        std::int64_t Bytes = 0;
    };

    std::int64_t minimumRate_;
    std::chrono::milliseconds window_;
    TTime start_{};
    // The newest sample at least a window old first, then the later ones.
    std::deque<TSample> samples_;
};

} // namespace tsv

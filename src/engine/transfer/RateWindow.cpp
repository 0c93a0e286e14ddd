#include "engine/transfer/RateWindow.h"

namespace tsv {

void TRateWindow::Start(TTime now) {
    start_ = now;
    samples_.clear();
    samples_.push_back({now, 0});
}

bool TRateWindow::TooSlow(TTime now, std::int64_t bytes) {
    if (minimumRate_ <= 0 || samples_.empty())
        return false;
    if (samples_.back().Bytes != bytes || now - samples_.back().At >= std::chrono::seconds(1))
        samples_.push_back({now, bytes});
    const TTime windowStart = now - window_;
    // Keeps one sample at or before the window's start: the count the window is measured from.
    while (samples_.size() > 1 && samples_[1].At <= windowStart)
        samples_.pop_front();
    if (now - start_ < window_)
        return false;
    const std::int64_t moved = bytes - samples_.front().Bytes;
    const auto windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(window_).count();
    return moved * 1000 < minimumRate_ * windowMs;
}

} // namespace tsv

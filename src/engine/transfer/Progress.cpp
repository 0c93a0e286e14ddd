/*
 * Work and ProcessEvents both go through Due, which keeps one shared timestamp, so a gauge update
 * also restarts the interval for plain event processing.
 */
#include "engine/transfer/Progress.h"

namespace tsv {

// Example: 2000 finished bytes plus 100 of the current transfer give 2100 / 1024, shown as 2.
std::int64_t TProgress::GaugeValue(std::int64_t transferred) const {
    // Floating point, truncated toward zero, as the gauge has always counted.
    return static_cast<std::int64_t>(static_cast<double>(ProgressBytes + transferred) / 1024.0);
}

void TProgress::Work(std::int64_t transferred, bool force) {
    if (!Due(force))
        return;
    ui_.SetGaugePosition(GaugeValue(transferred));
    ui_.ProcessEvents();
}

void TProgress::ProcessEvents(bool force) {
    if (Due(force))
        ui_.ProcessEvents();
}

bool TProgress::Due(bool force) {
    const auto now = clock_.SteadyNow();
    if (!force && started_ && now - last_ < kInterval)
        return false;
    started_ = true;
    last_ = now;
    return true;
}

} // namespace tsv

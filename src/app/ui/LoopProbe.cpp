/*
 * Samples the event loop with a 5 ms precise timer started in the constructor. Each tick files the
 * nanoseconds since the previous tick under the phase callback's text, or under an empty phase
 * when none is set. The destructor sorts each phase's gaps and writes its line.
 */
#include "app/ui/LoopProbe.h"

#include <QFile>
#include <QTextStream>
#include <algorithm>

namespace tsv {

TLoopProbe::TLoopProbe(QString reportPath) : reportPath_(std::move(reportPath)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &TLoopProbe::Tick);
    clock_.start();
    last_ = clock_.nsecsElapsed();
    timer_.start();
}

TLoopProbe::~TLoopProbe() {
    QFile file(reportPath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    const auto ms = [](qint64 ns) {
        return QString::number(static_cast<double>(ns) / 1e6, 'f', 1);
    };
    for (auto& [phase, seen] : phases_) {
        std::vector<qint64>& gaps = seen.GapsNs;
        std::sort(gaps.begin(), gaps.end());
        const auto late =
            std::count_if(gaps.begin(), gaps.end(), [](qint64 gap) { return gap > 50'000'000; });
        // A phase exists only once a tick has pushed a gap, so back() has an element; with 200
        // gaps the percentile index is 200*99/100 = 198.
        out << ms(gaps.back()) << '\t' << ms(gaps[gaps.size() * 99 / 100]) << '\t' << late << '\t'
            << gaps.size() << '\t' << phase << '\n';
    }
}

void TLoopProbe::Tick() {
    const qint64 now = clock_.nsecsElapsed();
    phases_[phase_ ? phase_() : QString()].GapsNs.push_back(now - last_);
    last_ = now;
}

} // namespace tsv

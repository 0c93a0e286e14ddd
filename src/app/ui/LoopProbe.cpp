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
    for (const auto& [phase, seen] : phases_)
        out << QString::number(static_cast<double>(seen.LongestNs) / 1e6, 'f', 1) << '\t'
            << seen.Ticks << '\t' << phase << '\n';
}

void TLoopProbe::Tick() {
    const qint64 now = clock_.nsecsElapsed();
    TPhase& phase = phases_[phase_ ? phase_() : QString()];
    phase.LongestNs = std::max(phase.LongestNs, now - last_);
    ++phase.Ticks;
    last_ = now;
}

} // namespace tsv

/*
 * Picks the clock for dialog timers: an installed test clock if one is set, otherwise a static
 * clock backed by Qt.
 */
#include "common/ui/TimerClock.h"

#include <QTimer>

namespace tsv {
namespace {

class QtTimerClock : public TTimerClock {
public:
    void Start(QObject* owner, int ms, bool singleShot, std::function<void()> tick) override {
        auto* timer = new QTimer(owner);
        timer->setSingleShot(singleShot);
        // The owner is both the timer's parent and the connection's context, so ticks stop once
        // the owner is destroyed.
        QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
        timer->start(ms);
    }
};

TTimerClock*& Installed() {
    static TTimerClock* clock = nullptr;
    return clock;
}

} // namespace

TTimerClock& TTimerClock::Current() {
    static QtTimerClock qt;
    return Installed() != nullptr ? *Installed() : qt;
}

void TTimerClock::Install(TTimerClock* clock) {
    Installed() = clock;
}

} // namespace tsv

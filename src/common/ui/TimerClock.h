#pragma once

#include <QObject>
#include <functional>

namespace tsv {

// Where the timers of the dialogs get their time: Qt's timers, or a clock that a test advances
// so that a countdown ends without waiting for it.
class TTimerClock {
public:
    virtual ~TTimerClock() = default;

    // Calls `tick` every `ms` milliseconds (once when `singleShot`) for as long as `owner` lives.
    virtual void Start(QObject* owner, int ms, bool singleShot, std::function<void()> tick) = 0;

    // The clock in use: Qt's unless a test installed another.
    static TTimerClock& Current();
    // Tests: timers started from now on use `clock`; nullptr goes back to Qt's.
    static void Install(TTimerClock* clock);
};

} // namespace tsv

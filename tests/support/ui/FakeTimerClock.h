#pragma once

#include "common/ui/TimerClock.h"

#include <QPointer>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace tsv::test {

// A clock that moves only when the test says so: Advance(ms) fires every timer that falls due
// in that time, in time order. Installed for the object's lifetime.
class FakeTimerClock : public TTimerClock {
public:
    FakeTimerClock() { TTimerClock::Install(this); }
    ~FakeTimerClock() override { TTimerClock::Install(nullptr); }
    FakeTimerClock(const FakeTimerClock&) = delete;
    FakeTimerClock& operator=(const FakeTimerClock&) = delete;

    void Start(QObject* owner, int ms, bool singleShot, std::function<void()> tick) override {
        timers_.push_back({owner, ms, singleShot, std::move(tick), now_ + ms, true});
    }

    void Advance(long ms) {
        const long until = now_ + ms;
        for (;;) {
            std::size_t next = timers_.size();
            for (std::size_t i = 0; i < timers_.size(); ++i) {
                const Timer& t = timers_[i];
                if (t.active && t.owner && t.due <= until &&
                    (next == timers_.size() || t.due < timers_[next].due))
                    next = i;
            }
            if (next == timers_.size())
                break;
            Timer& t = timers_[next];
            now_ = t.due;
            if (t.singleShot)
                t.active = false;
            else
                t.due += t.ms;
            // A tick may start timers (the vector grows) or end the owner: call a copy.
            const auto tick = t.tick;
            tick();
        }
        now_ = until;
    }

private:
    struct Timer {
        QPointer<QObject> owner;
        int ms;
        bool singleShot;
        std::function<void()> tick;
        long due;
        bool active;
    };
    std::vector<Timer> timers_;
    long now_ = 0;
};

} // namespace tsv::test

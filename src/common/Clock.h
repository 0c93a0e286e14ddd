#pragma once

#include "common/DateTime.h"

#include <chrono>
#include <cstdint>

namespace tsv {

// The one source of time: the wall clock (local date-times, expiry, report names) and the
// steady clock (throttles, rate windows). The session owns one and hands it to whatever needs
// the time, so that a test can give a clock of its own (tests/support/FakeClock.h).
class TClock {
public:
    TClock() = default;
    virtual ~TClock() = default;
    TClock(const TClock&) = delete;
    TClock& operator=(const TClock&) = delete;

    virtual std::chrono::system_clock::time_point WallNow() const = 0;
    virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;

    // The wall clock as a local date-time (TZ honoured), to the millisecond.
    TDateTime NowLocal() const;
    // The wall clock in seconds since 1970.
    std::int64_t UnixNow() const;
};

// The system's clocks.
const TClock& SystemClock();

} // namespace tsv

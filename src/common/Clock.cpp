/*
 * Supplies the system implementation of the clock interface and derives local date-times and Unix
 * seconds from whatever WallNow returns, so a substitute clock changes every one of them.
 */
#include "common/Clock.h"

namespace tsv {

namespace {

class TSystemClock final : public TClock {
public:
    std::chrono::system_clock::time_point WallNow() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point SteadyNow() const override {
        return std::chrono::steady_clock::now();
    }
};

} // namespace

TDateTime TClock::NowLocal() const {
    return DateTimeFromWallLocal(WallNow());
}

std::int64_t TClock::UnixNow() const {
    // duration_cast truncates toward zero, so fractions of a second are dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch()).count();
}

const TClock& SystemClock() {
    // Built on the first call and kept until exit; C++ makes that first initialisation
    // thread-safe.
    static const TSystemClock clock;
    return clock;
}

} // namespace tsv

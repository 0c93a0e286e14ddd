#pragma once

#include "common/Clock.h"

#include <chrono>

namespace tsv::test {

// A clock that stands still until a test moves it; its wall clock starts at the real time (to
// the second) of its making.
class FakeClock final : public TClock {
public:
    std::chrono::system_clock::time_point Wall =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::chrono::steady_clock::time_point Steady =
        std::chrono::steady_clock::time_point{} + std::chrono::hours{1};

    std::chrono::system_clock::time_point WallNow() const override { return Wall; }
    std::chrono::steady_clock::time_point SteadyNow() const override { return Steady; }

    // Both clocks move on by `step`.
    template <typename TDuration> void Advance(TDuration step) {
        Wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
        Steady += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
    }
    // The wall clock stands at `local` (a local date-time, whole seconds).
    void SetLocal(TDateTime local) {
        Wall = std::chrono::system_clock::from_time_t(UnixFromDateTimeLocal(local));
    }
};

} // namespace tsv::test

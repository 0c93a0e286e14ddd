#pragma once

#include <optional>
#include <string>
#include <string_view>

// A signed release may be meant for only a share of the installations at first (the maker widens
// it later by signing the same release anew). Each installation falls in one of 100 buckets per
// module, the same on every run, and takes the release when its bucket lies below the share: a
// wider share only ever adds installations, and the maker's tool and the updater agree on it.
namespace tsv {

inline constexpr int kFullRollout = 100;

// 0 to 99: the first eight bytes of SHA-256 of "<userId>\n<module in lower case>", read as a
// big-endian number, modulo 100.
int RolloutBucket(std::string_view userId, std::string_view module);

// Whether a release shared with `percent` of the installations (0 to 100) is for this one.
bool InRollout(std::string_view userId, std::string_view module, int percent);

// The line of the log and the report that stands for a module whose release is not yet for this
// installation, and its reading (the dashboard counts such installations).
std::string HeldBackLine(std::string_view version, std::string_view module);
struct THeldBack {
    std::string Version;
    std::string Module;
};
std::optional<THeldBack> ParseHeldBackLine(std::string_view line);

} // namespace tsv

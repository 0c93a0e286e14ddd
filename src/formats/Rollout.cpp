/*
 * Places each installation in one of 100 buckets per module, taken from a SHA-256 of its user id
 * and the lower-cased module name, and admits a release when the bucket lies below the release's
 * share. It also builds the log line for a release held back from this installation and reads that
 * line back into its version and module name, as ParseHeldBackLine reverses HeldBackLine.
 */
#include "formats/Rollout.h"

#include "common/Sha256.h"
#include "common/Text.h"

#include <cstdint>
#include <string>

namespace tsv {

int RolloutBucket(std::string_view userId, std::string_view module) {
    std::string key(userId);
    // The newline keeps the two parts apart, so user "ab" with module "c" and user "a" with module
    // "bc" hash different keys.
    key.append("\n").append(ToLower(module));
    const TSha256 digest = Sha256(key);
    std::uint64_t value = 0;
    // Byte 0 ends up most significant: bytes 00 00 00 00 00 00 01 2C read as 300, which gives
    // bucket 0.
    for (int i = 0; i < 8; ++i)
        value = value << 8 | digest[i];
    return static_cast<int>(value % 100);
}

namespace {
constexpr std::string_view kHeldBackStart = "Wersja ";
constexpr std::string_view kHeldBackProgram = " programu ";
constexpr std::string_view kHeldBackEnd =
    " jest udostępniana stopniowo; ta instalacja otrzyma ją później.";
} // namespace

bool InRollout(std::string_view userId, std::string_view module, int percent) {
    // With percent 0 no bucket (0 to 99) qualifies, and with 100 every bucket does; raising the
    // share only adds buckets.
    return RolloutBucket(userId, module) < percent;
}

std::string HeldBackLine(std::string_view version, std::string_view module) {
    std::string line(kHeldBackStart);
    line.append(version).append(kHeldBackProgram).append(module).append(kHeldBackEnd);
    return line;
}

std::optional<THeldBack> ParseHeldBackLine(std::string_view line) {
    // The start and the end share a blank: "Wersja jest udostępniana …" has both, overlapping.
    if (line.size() < kHeldBackStart.size() + kHeldBackEnd.size() ||
        !line.starts_with(kHeldBackStart) || !line.ends_with(kHeldBackEnd))
        return std::nullopt;
    line.remove_prefix(kHeldBackStart.size());
    line.remove_suffix(kHeldBackEnd.size());
    // A version holds no blanks (the comment escapes them); a module name may.
    const auto at = line.find(kHeldBackProgram);
    if (at == std::string_view::npos)
        return std::nullopt;
    // "Wersja 1.85 programu Foo Bar" plus the end gives version "1.85" and module "Foo Bar"; the
    // split is at the first " programu ".
    return THeldBack{std::string(line.substr(0, at)),
                     std::string(line.substr(at + kHeldBackProgram.size()))};
}

} // namespace tsv

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tsv::server {

struct TReportLimits {
    // Reports stored in the folder, all together; beyond it new ones are refused (507).
    std::uint64_t MaxBytes = std::uint64_t{1024} << 20;
    // Reports one address may send a minute (a burst of that many, then one per 60/N s); 0: no
    // limit. IPv6 addresses count per /64, which one host usually holds whole.
    unsigned PerMinute = 60;
};

// The reports folder behind "/Tessivane/log.php": checks, limits and stores each report.
// Nothing already stored is ever removed or replaced.
class TReportStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TReportStore(
        std::filesystem::path folder, TReportLimits limits,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    struct TOutcome {
        int Status = 200; // 200, 400, 429, 500 or 507
        std::string Note; // for the log: never the report's text
    };
    TOutcome Receive(const std::string& address, std::string_view name, std::string_view message);

    std::uint64_t BytesStored() const;

private:
    bool TakeToken(const std::string& address);
    void Recount();

    const std::filesystem::path folder_;
    const TReportLimits limits_;
    const Clock clock_;
    mutable std::mutex mutex_;
    std::uint64_t used_ = 0;
    std::chrono::steady_clock::time_point lastRecount_{};
    struct TBucket {
        double Tokens = 0;
        std::chrono::steady_clock::time_point Updated{};
    };
    std::map<std::string, TBucket> buckets_;
};

// Bytes in whole megabytes (2^20), rounded to the nearest.
std::uint64_t RoundedMegabytes(std::uint64_t bytes);

// The address a rate limit counts: IPv4 as it is, IPv6 by its first 64 bits.
std::string RateKey(const std::string& address);

} // namespace tsv::server

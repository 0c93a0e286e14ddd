/*
 * Receives reports into a folder under a per-address token bucket and a cap on the folder's total
 * size. Receive checks the name, then, holding one mutex, takes a token, decodes the message,
 * compares the running byte count used_ with the cap and stores the text through StoreReport.
 * Recount sets used_ by summing the folder's regular files, and each stored text adds to it.
 */
#include "ReportStore.h"

#include "Reports.h"
#include "formats/ReportMessage.h"
#include "formats/ReportName.h"

#include <arpa/inet.h>
#include <cstring>

namespace tsv::server {

namespace fs = std::filesystem;

// IPv6 text such as "2001:db8:1:2:3:4:5:6" gives "2001:db8:1:2::/64". Any text without ':', or
// that inet_pton rejects, is its own key, unchanged.
std::string RateKey(const std::string& address) {
    in6_addr v6{};
    if (address.find(':') == std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    std::memset(&v6.s6_addr[8], 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

std::uint64_t RoundedMegabytes(std::uint64_t bytes) {
    // Adds one when the remainder is at least half a megabyte: 1572864 bytes (1.5 MB) gives 1 + 1
    // = 2, and 0 bytes gives 0.
    return bytes / (1u << 20) + (bytes % (1u << 20) >= (1u << 19) ? 1 : 0);
}

TReportStore::TReportStore(fs::path folder, TReportLimits limits, Clock clock)
    : folder_(std::move(folder)), limits_(limits), clock_(std::move(clock)) {
    Recount();
}

void TReportStore::Recount() {
    std::uint64_t total = 0;
    std::error_code ec;
    // Dot-names are skipped, so reports still on their way in are not counted. Errors are
    // swallowed, and a folder that cannot be read counts as empty.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        std::error_code sizeError;
        if (!entry.path().filename().string().starts_with(".") && entry.is_regular_file(sizeError))
            total += entry.file_size(sizeError);
    }
    used_ = total;
    lastRecount_ = clock_();
}

std::uint64_t TReportStore::BytesStored() const {
    std::lock_guard lock(mutex_);
    return used_;
}

// Must be called with mutex_ held. A bucket holds at most PerMinute tokens and regains
// PerMinute/60 tokens a second. With 60, a new address may send 60 reports at once, then one a
// second.
bool TReportStore::TakeToken(const std::string& address) {
    if (limits_.PerMinute == 0)
        return true;
    const auto now = clock_();
    const double capacity = limits_.PerMinute;
    const double perSecond = capacity / 60.0;
    const auto refilled = [&](const TBucket& b) {
        const std::chrono::duration<double> passed = now - b.Updated;
        return std::min(capacity, b.Tokens + passed.count() * perSecond);
    };
    // Buckets that have filled up again are the same as none: forget them now and then.
    if (buckets_.size() > 10'000)
        std::erase_if(buckets_, [&](const auto& kv) { return refilled(kv.second) >= capacity; });
    // An address seen for the first time starts with a full bucket.
    const auto [it, added] = buckets_.try_emplace(RateKey(address), TBucket{capacity, now});
    auto& bucket = it->second;
    bucket.Tokens = refilled(bucket);
    bucket.Updated = now;
    if (bucket.Tokens < 1.0)
        return false;
    bucket.Tokens -= 1.0;
    return true;
}

TReportStore::TOutcome TReportStore::Receive(const std::string& address, std::string_view name,
                                             std::string_view message) {
    if (!IsSafeReportName(name) || !IsSafeReportName(ReportBytesAsUtf8(name)))
        return {400, "refused report name"};
    std::lock_guard lock(mutex_);
    if (!TakeToken(address))
        return {429, "more than " + std::to_string(limits_.PerMinute) +
                         " reports a minute from this address; refused"};
    const std::string text = DecodeReportMessage(message);
    // The folder is recounted only when the report would not fit and no recount ran in the last
    // minute.
    if (used_ + text.size() > limits_.MaxBytes && clock_() - lastRecount_ > std::chrono::minutes(1))
        Recount(); // reports may have been taken away since
    if (used_ + text.size() > limits_.MaxBytes)
        return {507, "reports folder full (" + std::to_string(RoundedMegabytes(used_)) + " of " +
                         std::to_string(RoundedMegabytes(limits_.MaxBytes)) +
                         " MB used); report refused"};
    try {
        const auto stored = StoreReport(folder_, name, text);
        // used_ counts the decoded text, which is the bytes StoreReport writes.
        used_ += text.size();
        return {200, "stored " + stored.filename().string()};
    } catch (const std::exception& e) {
        return {500, e.what()};
    }
}

} // namespace tsv::server

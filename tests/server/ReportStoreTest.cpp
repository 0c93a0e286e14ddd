/*
 * Tests the report store directly, without a server. The store's clock is a lambda that reads the
 * fixture's `now`, so a test moves time by adding to it instead of sleeping. Each test builds a
 * store on a fresh temporary folder with its own byte and per-minute limits and checks the status
 * the store returns for each report.
 */
#include "ReportStore.h"

#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tsv::server;
using namespace std::chrono_literals;

namespace {

struct ReportStoreTest : ::testing::Test {
    tsv::test::TempFolder tmp;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

    TReportStore Store(TReportLimits limits) {
        return TReportStore(tmp.Path(), limits, [this] { return now; });
    }
    // Every report sent through here has the same small text; only the address and the name vary.
    int Send(TReportStore& store, const std::string& address, const std::string& name) {
        return store.Receive(address, name, "x!br!").Status;
    }
};

TEST_F(ReportStoreTest, EachAddressHasItsOwnAllowanceThatRefills) {
    // Three a minute: the allowance refills one report every 20 s, as the later steps show.
    auto store = Store({.MaxBytes = 1 << 20, .PerMinute = 3});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Send(store, "192.0.2.1", "a.txt"), 200);
    EXPECT_EQ(Send(store, "192.0.2.1", "a.txt"), 429);
    EXPECT_EQ(Send(store, "192.0.2.2", "a.txt"), 200);
    // One IPv6 host holds a whole /64.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Send(store, "2001:db8:1:2::" + std::to_string(i + 1), "b.txt"), 200);
    EXPECT_EQ(Send(store, "2001:db8:1:2:ffff::9", "b.txt"), 429);
    EXPECT_EQ(Send(store, "2001:db8:1:3::1", "b.txt"), 200);

    // After 19 s less than one report has refilled, so the address is still refused.
    now += 19s;
    EXPECT_EQ(Send(store, "192.0.2.1", "a.txt"), 429);
    now += 2s; // one report every 20 s
    EXPECT_EQ(Send(store, "192.0.2.1", "a.txt"), 200);
    EXPECT_EQ(Send(store, "192.0.2.1", "a.txt"), 429);
    // Refused reports are not stored; refused names cost nothing.
    EXPECT_EQ(store.Receive("192.0.2.1", "../a.txt", "x").Status, 400);
    // Nine files: three plus one from the IPv4 addresses, three plus one from the two IPv6 /64s,
    // and one after the refill.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 9);
}

TEST_F(ReportStoreTest, FullFolderRefusesNewReportsAndKeepsTheOld) {
    tmp.Write("old.txt", std::string(1000, 'o'));
    tmp.Write(".incoming-1-1", std::string(5000, 'i')); // not a report: does not count
    auto store = Store({.MaxBytes = 1010, .PerMinute = 0});
    EXPECT_EQ(store.BytesStored(), 1000u);
    // 1000 plus 10 bytes reach the 1010 limit exactly and are accepted; one more byte is refused.
    EXPECT_EQ(store.Receive("192.0.2.1", "a.txt", std::string(10, 'a')).Status, 200);
    const auto full = store.Receive("192.0.2.1", "b.txt", "b");
    EXPECT_EQ(full.Status, 507);
    EXPECT_NE(full.Note.find("reports folder full"), std::string::npos);
    EXPECT_EQ(tmp.Read("old.txt"), std::string(1000, 'o'));
    EXPECT_FALSE(fs::exists(tmp.Path() / "b.txt"));

    // The maker clears reports away: after a while the space is found again.
    fs::remove(tmp.Path() / "old.txt");
    // Freed space is not seen at once: the store keeps its own total until it counts the folder
    // again, which has happened 61 s later.
    EXPECT_EQ(store.Receive("192.0.2.1", "b.txt", "b").Status, 507);
    now += 61s;
    EXPECT_EQ(store.Receive("192.0.2.1", "b.txt", "b").Status, 200);
}

} // namespace

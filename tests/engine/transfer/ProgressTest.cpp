/*
 * Checks TProgress's kilobyte gauge and its throttling with a scripted UI and a fake clock, and
 * the numbered debug prefixes that ShowDebugMessage shows only when the run's DebugMode is set.
 */
#include "engine/transfer/Progress.h"

#include "engine/transfer/DebugMessages.h"
#include "support/FakeClock.h"
#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

using namespace std::chrono_literals;

TEST(ProgressTest, GaugeShowsWholeKilobytesFromTheStartOfThePhase) {
    test::ScriptedUi ui;
    TProgress progress(ui);
    // Whole kilobytes rounded down: 3000 / 1024 gives 2 and 1023 gives 0. With 5,000,000,000 bytes
    // already counted, (5,000,000,000 + 1024) / 1024 gives 4,882,813.
    EXPECT_EQ(progress.GaugeValue(3000), 2);
    EXPECT_EQ(progress.GaugeValue(1023), 0);
    progress.ProgressBytes = 5'000'000'000; // a phase past 4 GB
    EXPECT_EQ(progress.GaugeValue(1024), 4'882'813);
}

TEST(ProgressTest, GaugeAndEventsAreThrottledButTheFinalCountAlwaysShows) {
    test::ScriptedUi ui;
    test::FakeClock clock;
    TProgress progress(ui, clock);
    progress.IdHTTPWork(1024);
    clock.Advance(10ms);
    progress.IdHTTPWork(2048); // too soon
    clock.Advance(10ms);
    progress.IdFTPWork(3072, true);
    clock.Advance(TProgress::kInterval);
    progress.IdFTPWork(4096);
    // The update 10 ms after the first is dropped. The call passing true still shows only 20 ms
    // in, and the one a full kInterval later shows too, giving three positions and three event
    // calls.
    EXPECT_EQ(ui.gaugePositions, (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(ui.processEventsCalls, 3);
}

TEST(DebugMessagesTest, NumberedPrefixesShownOnlyInDebugMode) {
    EXPECT_EQ(DebugPrefix(TDebugStep::IndexHttp), "Błąd 1: ");
    EXPECT_EQ(DebugPrefix(TDebugStep::PlainBind), "Błąd 6: ");
    EXPECT_EQ(DebugPrefix(TDebugStep::UpdaterArchive), "Błąd 11: ");

    test::ScriptedUi ui;
    TRunState run;
    ShowDebugMessage(ui, run, TDebugStep::ModulesListHttp, "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(ui.messages.empty());
    run.DebugMode = true;
    ShowDebugMessage(ui, run, TDebugStep::ModulesListHttp, "HTTP/1.1 404 Not Found");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Błąd 3: HTTP/1.1 404 Not Found");
    EXPECT_EQ(ui.messages[0].icon, TMsgIcon::Error);
}

} // namespace
} // namespace tsv

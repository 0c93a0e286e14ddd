// The work beside the window: what it asks and shows reaches the window's thread in order, it
// never waits for the window to show, and it can be stopped wherever it is.
#include "runs/BackgroundWork.h"

#include "support/ScriptedUi.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tsv {
namespace {

using namespace std::chrono_literals;

// The test's own thread plays the window's: it runs what the work handed over when woken.
class TestWindowThread : public TWindowThread {
public:
    void SetDrain(std::function<void()> drain) override { drain_ = std::move(drain); }
    void Wake() override {
        std::lock_guard lock(mutex_);
        ++wakes_;
        woken_.notify_all();
    }
    bool IsCurrent() const override { return std::this_thread::get_id() == id_; }

    // Runs what is handed over until `done` holds; false after 30 s.
    bool RunUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            {
                std::unique_lock lock(mutex_);
                woken_.wait_for(lock, 10ms, [this] { return wakes_ > drained_; });
                drained_ = wakes_;
            }
            drain_();
            if (std::chrono::steady_clock::now() > until)
                return false;
        }
        return true;
    }
    // Waits until the work has handed something over since the last drain (without running it).
    bool WaitForHandOver() {
        std::unique_lock lock(mutex_);
        return woken_.wait_for(lock, 30s, [this] { return wakes_ > drained_; });
    }

private:
    const std::thread::id id_ = std::this_thread::get_id();
    std::function<void()> drain_;
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    int drained_ = 0;
};

// The window's side records the thread each call came on.
class WindowUi : public test::ScriptedUi {
public:
    void SetStatus(std::string_view text) override {
        Note("status " + std::string(text));
        ScriptedUi::SetStatus(text);
    }
    void SetGaugePosition(std::int64_t kb) override {
        Note("gauge " + std::to_string(kb));
        ScriptedUi::SetGaugePosition(kb);
    }
    bool Ask(std::string_view text, std::string_view caption, TAskButtons buttons, TMsgIcon icon,
             bool unattendedAnswer) override {
        Note("ask " + std::string(text));
        return ScriptedUi::Ask(text, caption, buttons, icon, unattendedAnswer);
    }

    std::vector<std::string> calls;
    bool elsewhere = false; // a call came on another thread than the window's

private:
    void Note(std::string call) {
        elsewhere = elsewhere || std::this_thread::get_id() != window;
        calls.push_back(std::move(call));
    }
    const std::thread::id window = std::this_thread::get_id();
};

struct BackgroundWorkTest : ::testing::Test {
    TestWindowThread windowThread;
    WindowUi window;
    TBackgroundWork work{window, windowThread};
    std::atomic<bool> done{false};

    void Start(std::function<void()> job) {
        work.Start(std::move(job), [this](const std::exception_ptr&) { done = true; });
    }
    bool RunToTheEnd() {
        return windowThread.RunUntil([this] { return done.load(); });
    }
};

TEST_F(BackgroundWorkTest, QuestionsAreAskedOnTheWindowsThreadInOrderWithWhatWasShown) {
    window.answers = {false};
    bool answer = true;
    Start([&] {
        work.SetStatus("Trwa pobieranie składników...");
        work.SetGaugePosition(7);
        answer = work.Ask("Czy chcesz przerwać instalację?", "Błąd programu", TAskButtons::YesNo,
                          TMsgIcon::Warning, true);
        work.SetStatus("Trwa instalowanie składników...");
    });
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_FALSE(answer);
    EXPECT_FALSE(window.elsewhere);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"status Trwa pobieranie składników...", "gauge 7",
                                        "ask Czy chcesz przerwać instalację?",
                                        "status Trwa instalowanie składników..."}));
    EXPECT_FALSE(work.Busy());
}

// A transfer reports its progress far more often than the window shows it: the work never waits
// for the window, which shows the newest position once it gets to it.
TEST_F(BackgroundWorkTest, GaugePositionsNotYetShownAreReplacedByTheNewest) {
    std::promise<void> handedOver;
    Start([&] {
        for (int kb = 1; kb <= 1000; ++kb)
            work.SetGaugePosition(kb);
        handedOver.set_value();
    });
    ASSERT_EQ(handedOver.get_future().wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(window.gaugePositions, std::vector<std::int64_t>{1000});
}

// While the window asks a question of its own (Exit), the work's question waits; answered "No",
// the work's question follows.
TEST_F(BackgroundWorkTest, TheWorksQuestionWaitsForTheWindowsOwn) {
    work.HoldQuestions(true);
    Start([&] {
        work.ShowMessage("Błąd: Błąd połączenia z serwerem!", "Błąd programu Tessivane",
                         TMsgIcon::Warning);
    });
    ASSERT_TRUE(windowThread.WaitForHandOver());
    work.RunPending();
    EXPECT_TRUE(window.messages.empty());
    work.HoldQuestions(false);
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "Błąd: Błąd połączenia z serwerem!");
}

// While the work waits for an answer, what it has under way (its transfers) moves on.
TEST_F(BackgroundWorkTest, WhileTheWorkWaitsForAnAnswerItsTransfersMoveOn) {
    std::atomic<int> turns{0};
    Start([&] {
        work.SetWhileWaiting([&] { return ++turns > 0; });
        work.ShowMessage("Błąd: Nie można zweryfikować plików modułu Raporty!",
                         "Błąd programu Tessivane", TMsgIcon::Warning);
        work.SetWhileWaiting(nullptr);
    });
    ASSERT_TRUE(windowThread.WaitForHandOver());
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (turns < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GE(turns, 100) << "the work stood still behind its question";
    EXPECT_TRUE(window.messages.empty());
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(window.messages.size(), 1u);
}

// Stopped (Exit answered "Yes"), the work stands still wherever it next meets the window: in a
// question it waits for, or in the progress of a transfer. Its state is then the window's; the
// stop flag ends its transfers, and once the window goes it returns without anything shown.
TEST_F(BackgroundWorkTest, StoppedTheWorkStandsStillAtItsNextMeetingWithTheWindow) {
    for (const bool inQuestion : {true, false}) {
        SCOPED_TRACE(inQuestion);
        TestWindowThread thread;
        WindowUi shown;
        std::optional<TBackgroundWork> beside(std::in_place, shown, thread);
        const std::atomic<bool>* stop = beside->StopFlag();
        std::atomic<bool> returned{false};
        std::promise<void> started;
        beside->HoldQuestions(true);
        beside->Start(
            [&] {
                started.set_value();
                if (inQuestion)
                    beside->Ask("Proszę zamknąć program", "Zamknięcie...", TAskButtons::OkCancel,
                                TMsgIcon::Question, false);
                else
                    while (!stop->load())
                        beside->ProcessEvents();
                beside->SetStatus("Trwa instalowanie składników...");
                returned = true;
            },
            [](const std::exception_ptr&) {});
        ASSERT_EQ(started.get_future().wait_for(30s), std::future_status::ready);
        EXPECT_TRUE(beside->Stop(30s));
        EXPECT_TRUE(stop->load());
        EXPECT_FALSE(returned);
        beside.reset(); // the window goes
        EXPECT_TRUE(returned);
        EXPECT_TRUE(shown.calls.empty());
    }
}

TEST_F(BackgroundWorkTest, WhatTheWorkThrowsReachesTheWindow) {
    std::exception_ptr thrown;
    work.Start([] { throw std::runtime_error("zepsute"); },
               [&](const std::exception_ptr& failure) {
                   thrown = failure;
                   done = true;
               });
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_TRUE(thrown);
    EXPECT_THROW(std::rethrow_exception(thrown), std::runtime_error);
}

} // namespace
} // namespace tsv

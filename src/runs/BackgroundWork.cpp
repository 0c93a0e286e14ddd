/*
 * Runs one work at a time on its own thread and passes what that work shows or asks over to the
 * window thread. From the work, Show and Call queue items in pending_ and wake the window thread
 * once; the window thread's drain, RunPending, runs them in order, while Call blocks the work
 * until its question is answered. Stop makes the work stand still at its next window call.
 * Shutdown detaches the window for good and joins the thread. The done callback runs on the window
 * thread after the last change the work queued.
 */
#include "runs/BackgroundWork.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tsv {

TBackgroundWork::TBackgroundWork(TUserInterface& window, TWindowThread& windowThread)
    : window_(window), windowThread_(windowThread) {
    // The drain is set before the thread starts, so a wake from the first work already finds
    // RunPending.
    windowThread_.SetDrain([this] { RunPending(); });
    thread_ = std::thread([this] { Loop(); });
}

TBackgroundWork::~TBackgroundWork() {
    Shutdown();
    // A wake-up still queued finds nothing to run.
    windowThread_.SetDrain(nullptr);
}

void TBackgroundWork::Loop() {
    // The loop holds mutex_ except while the work runs, so next_, running_ and quit_ are only read
    // under it.
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || next_; });
        // Only quit_ without a work ends the loop. Shutdown clears next_ when it sets quit_, so a
        // work still queued never starts.
        if (!next_)
            return;
        const std::function<void()> work = std::exchange(next_, nullptr);
        lock.unlock();
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Clearing running_ lets Stop's wait end when the work finishes without standing still.
        running_ = false;
        changed_.notify_all();
        lock.unlock();
        // After everything the work showed.
        Hand(TKind::Change, [this, failure] {
            // busy_ is cleared before done_ runs, and done_ is moved out first. So done_ may Start
            // the next work without its own callback being overwritten.
            busy_ = false;
            if (done_)
                std::exchange(done_, nullptr)(failure);
        });
        lock.lock();
    }
}

void TBackgroundWork::Start(std::function<void()> work,
                            std::function<void(std::exception_ptr)> done) {
    // busy_ and done_ are used without mutex_, here and in the item Loop sends to the window
    // thread. So Start belongs on that thread, and a second Start before the first work's done has
    // run throws.
    if (busy_)
        throw std::logic_error("TBackgroundWork::Start while a work runs");
    busy_ = true;
    done_ = std::move(done);
    std::lock_guard lock(mutex_);
    running_ = true;
    next_ = std::move(work);
    changed_.notify_all();
}

void TBackgroundWork::Hand(TKind kind, std::function<void()> run) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Once detached, nothing more is queued and no wake is sent.
        if (detached_)
            return;
        // A gauge position still waiting is only replaced: the window shows the newest.
        if (kind == TKind::Gauge && !pending_.empty() && pending_.back().Kind == TKind::Gauge)
            pending_.back().Run = std::move(run);
        else
            pending_.push_back({kind, std::move(run)});
        // Only the first item since the last drain sends a wake. RunPending resets wakeSent_ when
        // it stops, so items handed in meanwhile use the wake already sent.
        wake = !std::exchange(wakeSent_, true);
    }
    if (wake)
        windowThread_.Wake();
}

void TBackgroundWork::RunPending() {
    for (;;) {
        TItem item;
        {
            std::lock_guard lock(mutex_);
            // While questions are held, a question at the front stops the drain and keeps
            // everything behind it queued in order. HoldQuestions(false) drains again.
            if (detached_ || pending_.empty() ||
                (holding_ && pending_.front().Kind == TKind::Question)) {
                wakeSent_ = false;
                return;
            }
            item = std::move(pending_.front());
            pending_.pop_front();
        }
        // A question opens a modal loop in here, which may call RunPending again: it finds the
        // items after this one (the work waits meanwhile, so there are none of its own).
        item.Run();
    }
}

void TBackgroundWork::Show(std::function<void()> change) {
    if (windowThread_.IsCurrent()) {
        change();
        return;
    }
    // A stopped work stands still here instead of queuing more changes.
    StopPoint();
    Hand(TKind::Change, std::move(change));
}

// On the window thread the question is asked directly; from the work it is queued and the work
// blocks until it is answered.
template <typename T> T TBackgroundWork::Call(std::function<T()> question, T nobody) {
    if (windowThread_.IsCurrent())
        return question();
    StopPoint();
    // Shared with the item: a window that goes while the question is open answers into it
    // after the work has gone on without the answer.
    struct TAnswer {
        std::optional<T> Value;
        std::exception_ptr Failure; // thrown by the question: rethrown to the work
    };
    auto answer = std::make_shared<TAnswer>();
    Hand(TKind::Question, [this, answer, question = std::move(question)] {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            value.emplace(question());
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        answer->Value = std::move(value);
        answer->Failure = failure;
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    const auto over = [&] { return answer->Value || answer->Failure || detached_ || stop_.load(); };
    // The transfers under way move on meanwhile; once none runs the work only waits.
    bool moving = static_cast<bool>(whileWaiting_);
    while (!over()) {
        if (moving) {
            lock.unlock();
            // When whileWaiting_ returns false, polling ends and the work waits on changed_
            // instead.
            moving = whileWaiting_();
            lock.lock();
        } else {
            changed_.wait(lock, over);
        }
    }
    if (answer->Failure)
        std::rethrow_exception(answer->Failure);
    if (answer->Value)
        return std::move(*answer->Value);
    // A question cut short by Stop leaves the work standing still until Shutdown detaches. Only
    // then does it return nobody.
    if (!detached_)
        StandStill(lock);
    // nobody is the answer when no window gives one; Ask uses its unattendedAnswer here.
    return nobody;
}

void TBackgroundWork::OnWindow(const std::function<void()>& work) {
    Call<bool>(
        [&work] {
            work();
            return true;
        },
        false);
}

void TBackgroundWork::HoldQuestions(bool hold) {
    {
        std::lock_guard lock(mutex_);
        holding_ = hold;
    }
    if (!hold)
        RunPending();
}

void TBackgroundWork::StopPoint() {
    if (!stop_.load())
        return;
    std::unique_lock lock(mutex_);
    StandStill(lock);
}

void TBackgroundWork::StandStill(std::unique_lock<std::mutex>& lock) {
    // still_ tells Stop the work is parked. It stays parked until detached_ is set and never
    // resumes its work.
    still_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return detached_; });
    still_ = false;
}

bool TBackgroundWork::Stop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    // Returns true when the work stood still or had ended within the timeout. On false, stop_
    // stays set, so the work stops at its next window call.
    return changed_.wait_for(lock, timeout, [this] { return still_ || !running_; });
}

void TBackgroundWork::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (detached_ && !thread_.joinable())
            return;
        stop_ = true;
        detached_ = true;
        quit_ = true;
        // Queued items and a work not yet started are dropped. The running work is joined after
        // the lock is released, because it needs mutex_ to end or to stand still.
        pending_.clear();
        next_ = nullptr;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    // These are cleared after the join, and the drain finds detached_, so no done callback runs
    // after Shutdown.
    done_ = nullptr;
    busy_ = false;
}

void TBackgroundWork::ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) {
    Call<bool>(
        [this, text = std::string(text), caption = std::string(caption), icon] {
            window_.ShowMessage(text, caption, icon);
            return true;
        },
        false);
}

bool TBackgroundWork::Ask(std::string_view text, std::string_view caption, TAskButtons buttons,
                          TMsgIcon icon, bool unattendedAnswer) {
    // unattendedAnswer goes both to the window and into the nobody answer.
    return Call<bool>(
        [this, text = std::string(text), caption = std::string(caption), buttons, icon,
         unattendedAnswer] { return window_.Ask(text, caption, buttons, icon, unattendedAnswer); },
        unattendedAnswer);
}

bool TBackgroundWork::AskInteractive() {
    return Call<bool>([this] { return window_.AskInteractive(); }, false);
}

// The list is taken by reference: the dialog edits the caller's list on the window thread while
// the work waits in Call.
std::optional<bool> TBackgroundWork::ConfigureModules(TProgList& modules) {
    // The dialog edits the list while the work waits for its answer.
    return Call<std::optional<bool>>([this, &modules] { return window_.ConfigureModules(modules); },
                                     std::nullopt);
}

TInstallDirChoice TBackgroundWork::ChooseInstallDir(const std::string& found, bool foundExists,
                                                    const std::string& pickerStart) {
    return Call<TInstallDirChoice>(
        [this, found, foundExists, pickerStart] {
            return window_.ChooseInstallDir(found, foundExists, pickerStart);
        },
        TInstallDirChoice{true, {}});
}

std::optional<std::string> TBackgroundWork::BrowseForFolder(std::string_view text,
                                                            const std::string& start) {
    return Call<std::optional<std::string>>(
        [this, text = std::string(text), start] { return window_.BrowseForFolder(text, start); },
        std::nullopt);
}

void TBackgroundWork::SetStatus(std::string_view text) {
    Show([this, text = std::string(text)] { window_.SetStatus(text); });
}

void TBackgroundWork::SetVersionLine(std::string_view text) {
    Show([this, text = std::string(text)] { window_.SetVersionLine(text); });
}

void TBackgroundWork::ShowGauge(std::int64_t maxKb) {
    Show([this, maxKb] { window_.ShowGauge(maxKb); });
}

void TBackgroundWork::SetGaugePosition(std::int64_t kb) {
    if (windowThread_.IsCurrent()) {
        window_.SetGaugePosition(kb);
        return;
    }
    StopPoint();
    // Gauge items replace one another in Hand, so a fast transfer leaves at most one position
    // waiting.
    Hand(TKind::Gauge, [this, kb] { window_.SetGaugePosition(kb); });
}

void TBackgroundWork::HideGauge() {
    Show([this] { window_.HideGauge(); });
}

void TBackgroundWork::ProcessEvents() {
    if (windowThread_.IsCurrent()) {
        window_.ProcessEvents();
        return;
    }
    // From the work, this only checks for a stop; the window thread processes its own events.
    StopPoint();
}

} // namespace tsv

#pragma once

#include "model/UserInterface.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tsv {

// The window's thread as the work sees it (Qt's event loop in the program).
class TWindowThread {
public:
    virtual ~TWindowThread() = default;
    // Called once, on the window's thread, before any Wake: what Wake runs there.
    virtual void SetDrain(std::function<void()> drain) = 0;
    // From any thread, returning at once: the drain runs on the window's thread soon.
    virtual void Wake() = 0;
    // True on the window's thread itself.
    virtual bool IsCurrent() const = 0;
};

// A run's work on a thread of its own beside the window. The work talks to a person through this
// object (a TUserInterface): a question or dialog is shown on the window's thread while the work
// waits for the answer; status, gauge and page changes are handed over in order and never make
// the work wait (gauge positions not yet shown are replaced by the newer one). Nothing runs an
// event loop on the work's thread, so the window stays responsive and transfers keep moving while
// the window shows a question of its own; while the work waits for an answer of its own, the
// transfers it has under way are moved on (SetWhileWaiting).
//
// Shared state: the work's session (settings, modules) changes on the window's thread only while
// the work is idle or waiting for that very answer (a dialog that edits the module list, the
// settings applied to the transfer clients); an answer is handed back under this object's lock,
// so whatever the dialog changed is seen by the work when it goes on.
//
// Ending: Stop sets the stop flag (transfers end at their next progress event) and waits until the
// work stands still at its next call of this interface, where it stays until Shutdown. The caller
// may then clean up what the work had under way and end the process.
class TBackgroundWork : public TUserInterface {
public:
    // `window` is used on the window's thread only.
    TBackgroundWork(TUserInterface& window, TWindowThread& windowThread);
    ~TBackgroundWork() override;
    TBackgroundWork(const TBackgroundWork&) = delete;
    TBackgroundWork& operator=(const TBackgroundWork&) = delete;

    // Window's thread. Runs `work` on the work's thread; then `done` on the window's thread, after
    // everything the work showed, with what the work threw (null when nothing). One at a time.
    void Start(std::function<void()> work, std::function<void(std::exception_ptr)> done);
    // Window's thread: a work started has not yet had its `done`.
    bool Busy() const { return busy_; }

    // A change of the window, in order with status and gauge; at once on the window's thread.
    void Show(std::function<void()> change);
    // Runs `work` on the window's thread and waits for it; at once there.
    void OnWindow(const std::function<void()>& work);

    // Window's thread: while held, the work's questions wait (the window asks one of its own).
    void HoldQuestions(bool hold);
    // Window's thread. Sets the stop flag and waits up to `timeout` until the work stands still
    // (or has nothing under way): true then, and the work's state is the caller's until Shutdown.
    bool Stop(std::chrono::milliseconds timeout);
    // Window's thread (the destructor calls it too). The window goes: the stop flag is set,
    // questions get the answer of nobody there, nothing more is shown, and the work's thread ends
    // once its work has returned.
    void Shutdown();

    // Window's thread: runs what the work handed over (TWindowThread's drain).
    void RunPending();

    // TUserInterface for the work (questions wait, the rest is handed over).
    void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) override;
    bool Ask(std::string_view text, std::string_view caption, TAskButtons buttons, TMsgIcon icon,
             bool unattendedAnswer) override;
    bool AskInteractive() override;
    std::optional<bool> ConfigureModules(TProgList& modules) override;
    TInstallDirChoice ChooseInstallDir(const std::string& found, bool foundExists,
                                       const std::string& pickerStart) override;
    std::optional<std::string> BrowseForFolder(std::string_view text,
                                               const std::string& start) override;
    void SetStatus(std::string_view text) override;
    void SetVersionLine(std::string_view text) override;
    void ShowGauge(std::int64_t maxKb) override;
    void SetGaugePosition(std::int64_t kb) override;
    void HideGauge() override;
    // No event loop here: only a place where the work may be stopped.
    void ProcessEvents() override;
    const std::atomic<bool>* StopFlag() const override { return &stop_; }
    // The work's own thread only.
    void SetWhileWaiting(const std::function<bool()>& work) override { whileWaiting_ = work; }

private:
    enum class TKind { Change, Gauge, Question };
    struct TItem {
        TKind Kind = TKind::Change;
        std::function<void()> Run;
    };

    // Runs `question` on the window's thread and returns its answer; `nobody` once the window
    // is gone.
    template <typename T> T Call(std::function<T()> question, T nobody);
    void Hand(TKind kind, std::function<void()> run);
    // Work's thread: stands still once the stop flag is set, until Shutdown.
    void StopPoint();
    void StandStill(std::unique_lock<std::mutex>& lock);
    void Loop();

    TUserInterface& window_;
    TWindowThread& windowThread_;
    std::atomic<bool> stop_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TItem> pending_; // for the window's thread, in order
    bool wakeSent_ = false;
    bool detached_ = false; // the window is gone
    bool still_ = false;    // the work stands still after a stop
    bool running_ = false;  // a work is given to the thread and has not returned
    bool holding_ = false;  // the window's own question is open
    std::function<void()> next_;
    bool quit_ = false;

    // Window's thread only.
    bool busy_ = false;
    std::function<void(std::exception_ptr)> done_;
    // The work's thread only.
    std::function<bool()> whileWaiting_;
    std::thread thread_;
};

} // namespace tsv

#pragma once

#include "model/Modules.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

enum class TMsgIcon { Error, Warning, Information, Question };

// The buttons of a question; the first one answers true.
enum class TAskButtons { YesNo, OkCancel };

// What the installation dialog left: the folder to use, or the user gave up.
struct TInstallDirChoice {
    bool GaveUp = false;
    std::string Folder; // ends in "/" unless empty
};

// The only way the core talks to a person. The Qt implementation shows windows, the headless one
// runs without a display (nothing modal, status on stderr when it is a terminal) and the scripted
// one in tests replays answers and records what was shown.
class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    // A modal message box with one OK button; returns when it is dismissed.
    virtual void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) = 0;
    // A modal question with the two buttons given; true for Yes or OK. Without a person to ask,
    // the answer is `unattendedAnswer`.
    virtual bool Ask(std::string_view text, std::string_view caption, TAskButtons buttons,
                     TMsgIcon icon, bool unattendedAnswer) = 0;

    // The interactive-mode prompt: true when the user asks for the wizard before its five seconds
    // run out; every other ending (and nobody to ask) means the automatic run.
    virtual bool AskInteractive() = 0;
    // The module dialog over the list: true when it was closed with OK after every checked module
    // got a folder, false when it was cancelled or closed; nullopt when nobody can answer it.
    virtual std::optional<bool> ConfigureModules(TProgList& modules) = 0;
    // The installation dialog for the folder found where Vantora is registered (`found` may be
    // empty; `foundExists` says whether it is there); its picker starts at `pickerStart`.
    virtual TInstallDirChoice ChooseInstallDir(const std::string& found, bool foundExists,
                                               const std::string& pickerStart) = 0;
    // The system folder browser with `text`, starting at `start`: the folder chosen, nullopt
    // when it was cancelled (or nobody can answer).
    virtual std::optional<std::string> BrowseForFolder(std::string_view text,
                                                       const std::string& start) = 0;

    // The status line of the current mode (splash window in an automatic run, the wizard's
    // status label otherwise). Nothing clears it but the next text.
    virtual void SetStatus(std::string_view text) = 0;
    // The splash window's version line ("Tessivane ver. 1.00").
    virtual void SetVersionLine(std::string_view text) = 0;

    // The progress gauge counts kilobytes.
    virtual void ShowGauge(std::int64_t maxKb) = 0;
    virtual void SetGaugePosition(std::int64_t kb) = 0;
    virtual void HideGauge() = 0;

    // Lets the windows repaint during long blocking work. Callers throttle it. Where the work
    // runs beside the window it only gives the window a chance to stop the work here.
    virtual void ProcessEvents() = 0;

    // Set once the person has ended the program while work runs (Exit confirmed): transfers end
    // at their next progress event and the run reports nothing more. Null where nobody can.
    virtual const std::atomic<bool>* StopFlag() const { return nullptr; }

    // Work that must go on while the caller waits for a person's answer (transfers under way,
    // which would otherwise stall, and be judged too slow, behind an open question): an interface
    // that waits for an answer calls it now and then, each call brief; it returns false when it
    // has nothing to move. Empty clears it. Set by whoever owns such work, for its lifetime.
    virtual void SetWhileWaiting(const std::function<bool()>& work) { (void)work; }
};

// Sets the work that goes on while `ui` waits for an answer, for the object's lifetime.
class TWhileWaiting {
public:
    TWhileWaiting(TUserInterface& ui, const std::function<bool()>& work) : ui_(ui) {
        ui_.SetWhileWaiting(work);
    }
    ~TWhileWaiting() { ui_.SetWhileWaiting(nullptr); }
    TWhileWaiting(const TWhileWaiting&) = delete;
    TWhileWaiting& operator=(const TWhileWaiting&) = delete;

private:
    TUserInterface& ui_;
};

} // namespace tsv

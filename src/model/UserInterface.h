#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsv {

enum class TMsgIcon { Error, Warning, Information };

// The only way the core talks to a person. The Qt implementation shows windows, the headless one
// runs without a display (nothing modal, status on stderr when it is a terminal) and the scripted
// one in tests replays answers and records what was shown.
class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    // A modal message box with one OK button; returns when it is dismissed.
    virtual void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) = 0;
    // A modal Yes/No question. Without a person to ask, the answer is `unattendedAnswer`.
    virtual bool AskYesNo(std::string_view text, std::string_view caption,
                          bool unattendedAnswer) = 0;

    // The status line of the current mode (splash window in an automatic run, the wizard's
    // status label otherwise). Nothing clears it but the next text.
    virtual void SetStatus(std::string_view text) = 0;
    // The splash window's version line ("Tessivane ver. 1.00").
    virtual void SetVersionLine(std::string_view text) = 0;

    // The progress gauge counts kilobytes.
    virtual void ShowGauge(std::int64_t maxKb) = 0;
    virtual void SetGaugePosition(std::int64_t kb) = 0;
    virtual void HideGauge() = 0;

    // Lets the windows repaint during long blocking work. Callers throttle it.
    virtual void ProcessEvents() = 0;
};

} // namespace tsv

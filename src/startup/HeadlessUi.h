#pragma once

#include "model/UserInterface.h"

#include <cstdint>
#include <string>

namespace tsv {

// Runs without a display: nothing is modal, questions get the unattended answer, and status,
// messages and progress go to stderr only when it is a terminal (a scheduled run stays quiet;
// its results are in the log and the report).
class HeadlessUi : public TUserInterface {
public:
    explicit HeadlessUi(bool toTerminal);

    void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption, bool unattendedAnswer) override;
    void SetStatus(std::string_view text) override;
    void SetVersionLine(std::string_view text) override;
    void ShowGauge(std::int64_t maxKb) override;
    void SetGaugePosition(std::int64_t kb) override;
    void HideGauge() override;
    void ProcessEvents() override {}

private:
    void DrawGauge();
    void EndGaugeLine();

    bool toTerminal_;
    bool gaugeVisible_ = false;
    bool gaugeOnLine_ = false;
    std::int64_t gaugeMax_ = 0;
    std::int64_t gaugePos_ = 0;
    int lastPercent_ = -1;
};

} // namespace tsv

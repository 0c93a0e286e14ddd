#pragma once

#include "model/UserInterface.h"

#include <cstdint>
#include <string>

namespace tsv {

// Runs without a display: nothing is modal, questions get the unattended answer, dialogs the
// answer of nobody there, and status, messages and progress go to stderr only when it is a
// terminal (a scheduled run stays quiet; its results are in the log and the report).
class HeadlessUi : public TUserInterface {
public:
    explicit HeadlessUi(bool toTerminal);

    void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) override;
    bool Ask(std::string_view text, std::string_view caption, TAskButtons buttons, TMsgIcon icon,
             bool unattendedAnswer) override;
    // Nobody can answer: the automatic run, no module configured, give up, no folder.
    bool AskInteractive() override { return false; }
    std::optional<bool> ConfigureModules(TProgList&) override { return std::nullopt; }
    TInstallDirChoice ChooseInstallDir(const std::string&, bool, const std::string&) override {
        return {true, {}};
    }
    std::optional<std::string> BrowseForFolder(std::string_view, const std::string&) override {
        return std::nullopt;
    }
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

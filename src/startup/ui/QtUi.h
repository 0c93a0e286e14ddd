#pragma once

#include "model/UserInterface.h"

#include <QPointer>
#include <QWidget>

namespace tsv {

class TStatusSurface;

// The core's interface on Qt widgets: message boxes (through TMessageBox, so tests can answer
// them), the dialogs the runs need, and status and gauge on the current status surface: the
// splash window during start-up and an automatic run, the main window in the wizard.
class QtUi : public TUserInterface {
public:
    // `widget` is the surface's own window (it may go away; the surface is then forgotten).
    void SetStatusSurface(TStatusSurface* surface, QWidget* widget);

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
    void ProcessEvents() override;

    // The splash window's version line, kept for whoever asks after the splash is gone.
    const QString& VersionLine() const { return versionLine_; }

private:
    TStatusSurface* Surface() const;
    QWidget* Owner() const;

    TStatusSurface* surface_ = nullptr;
    QPointer<QWidget> surfaceWidget_;
    QString versionLine_;
};

} // namespace tsv

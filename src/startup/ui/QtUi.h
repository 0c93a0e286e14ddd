#pragma once

#include "model/UserInterface.h"

#include <QPointer>
#include <functional>

namespace tsv {

class TSplashForm;

// The TUserInterface seam on Qt widgets: message boxes owned by the application, status and gauge
// on the splash window (automatic run) or on whatever status surface the main window registers.
class QtUi : public TUserInterface {
public:
    void SetSplash(TSplashForm* splash) { splash_ = splash; }
    // Where status texts go once the wizard's window is up.
    void SetStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }

    void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption, bool unattendedAnswer) override;
    void SetStatus(std::string_view text) override;
    void SetVersionLine(std::string_view text) override;
    void ShowGauge(std::int64_t maxKb) override;
    void SetGaugePosition(std::int64_t kb) override;
    void HideGauge() override;
    void ProcessEvents() override;

private:
    QPointer<TSplashForm> splash_;
    std::function<void(const QString&)> statusSink_;
};

} // namespace tsv

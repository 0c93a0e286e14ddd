#pragma once

#include <QString>
#include <QtGlobal>

namespace tsv {

// Where a run shows its progress: the status line and the gauge (in kilobytes). The splash
// window carries them during start-up and an automatic run, the main window in the wizard.
class TStatusSurface {
public:
    virtual ~TStatusSurface() = default;
    virtual void SetStatus(const QString& text) = 0;
    virtual void ShowGauge(qint64 maxKb) = 0;
    virtual void SetGaugePosition(qint64 kb) = 0;
    virtual void HideGauge() = 0;
};

} // namespace tsv

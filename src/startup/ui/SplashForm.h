#pragma once

#include "common/ui/StatusSurface.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TSplashForm;
}

namespace tsv {

// The borderless window shown during start-up and for the whole of an automatic run.
class TSplashForm : public QWidget, public TStatusSurface {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);
    ~TSplashForm() override;

    void SetVersionLine(const QString& text);
    void SetStatus(const QString& text) override;
    void ShowGauge(qint64 maxKb) override;
    void SetGaugePosition(qint64 kb) override;
    void HideGauge() override;

    QString Title() const;
    QString VersionLine() const;
    QString Status() const;

private:
    std::unique_ptr<::Ui::TSplashForm> ui_;
};

} // namespace tsv

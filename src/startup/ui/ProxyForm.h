#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TProxyForm;
}

namespace tsv {

class TSession;

// The proxy dialog: host, port and the proxy's login. "&Zapisz" stores the values as typed and
// writes the configuration file at once; whether the proxy is used is the settings dialog's
// "Serwer proxy". "&Anuluj" (or Escape, or the close box) changes nothing.
class TProxyForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProxyForm)

public:
    explicit TProxyForm(TSession& session, QWidget* parent = nullptr);
    ~TProxyForm() override;

private:
    void cbAutoryzacjaClick();
    void btnZapiszClick();

    std::unique_ptr<::Ui::TProxyForm> ui_;
    TSession& session_;
};

} // namespace tsv

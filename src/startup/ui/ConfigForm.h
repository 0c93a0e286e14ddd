#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TConfigForm;
}

namespace tsv {

class TSession;

// The settings dialog ("&Ustawienia" of the wizard): removal of obsolete files, the proxy, the
// update protocol, the server in use (shown only), and the proxy, task and module dialogs.
// "&Zapisz" saves into the session and the configuration file and closes; "&Anuluj", Escape and
// the close box close without saving what this dialog shows (what the dialogs it opened saved
// stays saved).
class TConfigForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TConfigForm)

public:
    explicit TConfigForm(TSession& session, QWidget* parent = nullptr);
    ~TConfigForm() override;

private:
    void btnZapiszClick();
    void btnProxyClick();
    void btnDirectoryClick();
    void btnZadanieClick();

    std::unique_ptr<::Ui::TConfigForm> ui_;
    TSession& session_;
};

// The settings dialog for the wizard's "&Ustawienia" (TMainForm::SetSettingsDialogFactory).
std::unique_ptr<QDialog> MakeConfigForm(TSession& session, QWidget* parent);

} // namespace tsv

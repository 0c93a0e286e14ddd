#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TInteractiveForm;
}

namespace tsv {

// "Czy przejść w tryb interaktywny?" with a five-second countdown: Yes (Tak, Enter) keeps the
// wizard; No (Nie, Escape), the close box or the time running out mean the automatic run.
class TInteractiveForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TInteractiveForm)

public:
    explicit TInteractiveForm(QWidget* parent = nullptr);
    ~TInteractiveForm() override;

    int SecondsLeft() const { return secondsLeft_; }

private:
    void Timer1Timer();
    void Timer2Timer();

    std::unique_ptr<::Ui::TInteractiveForm> ui_;
    int secondsLeft_ = 5;
};

} // namespace tsv

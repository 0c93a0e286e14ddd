#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;

namespace Ui {
class TTaskForma;
}

namespace tsv {

// The scheduled-task dialog: the weekly task that runs the updater unattended (the cron job
// file), shown as it is saved and saved anew ("&OK", which asks for a missing user name and a
// password), or removed ("&Usuń", after a confirmation). Opened from the settings dialog.
class TTaskForma : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTaskForma)

public:
    // `applicationPath`: the running updater, whose folder the task runs in. `cronInstalled`
    // says whether a cron daemon will run the task (asked after a save).
    explicit TTaskForma(std::string applicationPath, QWidget* parent = nullptr,
                        std::function<bool()> cronInstalled = {});
    ~TTaskForma() override;

private:
    void seGodzinaChange();
    void seMinutyChange();
    void btnOkClick();
    void btnDeleteClick();
    std::uint16_t DaysMask() const;

    std::unique_ptr<::Ui::TTaskForma> ui_;
    std::vector<std::pair<QCheckBox*, std::uint16_t>> days_;
    std::string applicationPath_;
    std::function<bool()> cronInstalled_;
};

} // namespace tsv

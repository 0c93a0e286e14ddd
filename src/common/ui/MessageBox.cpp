#include "common/ui/MessageBox.h"

#include <QAbstractButton>

namespace tsv {
namespace {

std::deque<QMessageBox::StandardButton>& Answers() {
    static std::deque<QMessageBox::StandardButton> answers;
    return answers;
}

std::vector<TMessageBox::Shown>& Record() {
    static std::vector<TMessageBox::Shown> shown;
    return shown;
}

} // namespace

QMessageBox::StandardButton TMessageBox::Show(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton,
                                              const ButtonTexts& buttonTexts) {
    if (!Answers().empty()) {
        const auto answer = Answers().front();
        Answers().pop_front();
        Record().push_back({icon, caption, text, buttons});
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setObjectName(QStringLiteral("TMessageBox"));
    for (const auto& [button, label] : buttonTexts)
        if (QAbstractButton* shown = box.button(button))
            shown->setText(label);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
    Answers().push_back(answer);
}

std::vector<TMessageBox::Shown> TMessageBox::TakeShown() {
    return std::exchange(Record(), {});
}

void TMessageBox::Reset() {
    Answers().clear();
    Record().clear();
}

} // namespace tsv

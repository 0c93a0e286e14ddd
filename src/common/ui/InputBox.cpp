#include "common/ui/InputBox.h"

#include <QInputDialog>
#include <deque>
#include <vector>

namespace tsv {
namespace {

std::deque<std::optional<QString>>& Answers() {
    static std::deque<std::optional<QString>> answers;
    return answers;
}

std::vector<TInputBox::Asked>& Record() {
    static std::vector<TInputBox::Asked> asked;
    return asked;
}

} // namespace

std::optional<QString> TInputBox::Ask(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& defaultText,
                                      QLineEdit::EchoMode echo) {
    if (!Answers().empty()) {
        auto answer = Answers().front();
        Answers().pop_front();
        Record().push_back({caption, prompt, defaultText, echo});
        return answer;
    }
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, echo, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void TInputBox::SetNextAnswer(std::optional<QString> answer) {
    Answers().push_back(std::move(answer));
}

std::vector<TInputBox::Asked> TInputBox::TakeAsked() {
    return std::exchange(Record(), {});
}

void TInputBox::Reset() {
    Answers().clear();
    Record().clear();
}

} // namespace tsv

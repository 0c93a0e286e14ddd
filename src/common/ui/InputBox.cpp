/*
 * Routes every input box through one function-local script. Ask first takes a queued test answer
 * and records what was asked, and only otherwise shows a QInputDialog. The other three methods
 * queue answers, hand over the record, or clear both.
 */
#include "common/ui/InputBox.h"

#include "common/ui/ScriptedAnswers.h"

#include <QInputDialog>
#include <vector>

namespace tsv {
namespace {

TScriptedAnswers<std::optional<QString>, TInputBox::Asked>& Script() {
    static TScriptedAnswers<std::optional<QString>, TInputBox::Asked> script;
    return script;
}

} // namespace

std::optional<QString> TInputBox::Ask(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& defaultText,
                                      QLineEdit::EchoMode echo) {
    // A queued nullopt is still an answer: Take wraps it, so the call reports Cancel without
    // showing a box.
    if (auto answer = Script().Take({caption, prompt, defaultText, echo}))
        return std::move(*answer);
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, echo, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void TInputBox::SetNextAnswer(std::optional<QString> answer) {
    Script().Queue(std::move(answer));
}

std::vector<TInputBox::Asked> TInputBox::TakeAsked() {
    return Script().TakeAsked();
}

void TInputBox::Reset() {
    Script().Reset();
}

} // namespace tsv

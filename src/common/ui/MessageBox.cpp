/*
 * Sends each message box through one function-local script. Show returns a queued test answer when
 * there is one, recording the icon, caption, text and buttons, and only otherwise builds and runs
 * a real QMessageBox. The test methods fill, drain or clear that script.
 */
#include "common/ui/MessageBox.h"

#include "common/ui/ScriptedAnswers.h"

#include <QAbstractButton>

namespace tsv {
namespace {

TScriptedAnswers<QMessageBox::StandardButton, TMessageBox::Shown>& Script() {
    static TScriptedAnswers<QMessageBox::StandardButton, TMessageBox::Shown> script;
    return script;
}

} // namespace

QMessageBox::StandardButton TMessageBox::Show(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton,
                                              const ButtonTexts& buttonTexts) {
    // A scripted answer bypasses the default button and the replacement captions, and neither is
    // recorded in Shown.
    if (const auto answer = Script().Take({icon, caption, text, buttons}))
        return *answer;
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setObjectName(QStringLiteral("TMessageBox"));
    // A caption for a button not among `buttons` is ignored, because box.button returns null for
    // it.
    for (const auto& [button, label] : buttonTexts)
        if (QAbstractButton* shown = box.button(button))
            shown->setText(label);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
    Script().Queue(answer);
}

std::vector<TMessageBox::Shown> TMessageBox::TakeShown() {
    return Script().TakeAsked();
}

void TMessageBox::Reset() {
    Script().Reset();
}

} // namespace tsv

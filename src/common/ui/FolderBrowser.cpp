/*
 * Folder choice through Qt's directory dialog, with a scripted path shared by all callers through
 * one function-local static. When Take yields a queued answer, Choose returns it instead of
 * showing a dialog. SetNextAnswer queues answers, and TakeAsked and Reset work on the same script.
 */
#include "common/ui/FolderBrowser.h"

#include "common/ui/ScriptedAnswers.h"

#include <QFileDialog>

namespace tsv {
namespace {

TScriptedAnswers<std::optional<QString>, TFolderBrowser::Asked>& Script() {
    static TScriptedAnswers<std::optional<QString>, TFolderBrowser::Asked> script;
    return script;
}

} // namespace

std::optional<QString> TFolderBrowser::Choose(QWidget* parent, const QString& text,
                                              const QString& start) {
    if (auto answer = Script().Take({text, start}))
        return std::move(*answer);
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, text, start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The dialog returns an empty string when cancelled, which becomes nullopt here.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void TFolderBrowser::SetNextAnswer(std::optional<QString> answer) {
    Script().Queue(std::move(answer));
}

std::vector<TFolderBrowser::Asked> TFolderBrowser::TakeAsked() {
    return Script().TakeAsked();
}

void TFolderBrowser::Reset() {
    Script().Reset();
}

} // namespace tsv

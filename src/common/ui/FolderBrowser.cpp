#include "common/ui/FolderBrowser.h"

#include <QFileDialog>
#include <deque>

namespace tsv {
namespace {

std::deque<std::optional<QString>>& Answers() {
    static std::deque<std::optional<QString>> answers;
    return answers;
}

std::vector<TFolderBrowser::Asked>& Record() {
    static std::vector<TFolderBrowser::Asked> asked;
    return asked;
}

} // namespace

std::optional<QString> TFolderBrowser::Choose(QWidget* parent, const QString& text,
                                              const QString& start) {
    if (!Answers().empty()) {
        auto answer = Answers().front();
        Answers().pop_front();
        Record().push_back({text, start});
        return answer;
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, text, start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void TFolderBrowser::SetNextAnswer(std::optional<QString> answer) {
    Answers().push_back(std::move(answer));
}

std::vector<TFolderBrowser::Asked> TFolderBrowser::TakeAsked() {
    return std::exchange(Record(), {});
}

void TFolderBrowser::Reset() {
    Answers().clear();
    Record().clear();
}

} // namespace tsv

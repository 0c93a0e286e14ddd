#pragma once

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace tsv {

// The system folder browser (folders only, new folders allowed). Tests queue its answers like
// TMessageBox's.
class TFolderBrowser {
public:
    struct Asked {
        QString Text;
        QString Start;
    };

    // The folder chosen, or nullopt when the browser was cancelled.
    static std::optional<QString> Choose(QWidget* parent, const QString& text,
                                         const QString& start);

    // Tests: the next browsers are not shown; they get these answers in turn.
    static void SetNextAnswer(std::optional<QString> answer);
    // Tests: what was asked so far, oldest first; clears the record.
    static std::vector<Asked> TakeAsked();
    static void Reset();
};

} // namespace tsv

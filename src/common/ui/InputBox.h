#pragma once

#include <QLineEdit>
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace tsv {

// Every input box of the program goes through here, so that a test can answer it without a
// person. Like TMessageBox: queued answers are taken first, and what was asked is recorded.
class TInputBox {
public:
    struct Asked {
        QString Caption;
        QString Prompt;
        QString DefaultText;
        QLineEdit::EchoMode Echo;
    };

    // A modal input box; the text entered, or nullopt for Cancel. A password is asked for with
    // QLineEdit::Password, so that it is not shown as typed.
    static std::optional<QString> Ask(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& defaultText = {},
                                      QLineEdit::EchoMode echo = QLineEdit::Normal);

    // Tests: the next boxes are not shown; they get these answers in turn (nullopt: Cancel).
    static void SetNextAnswer(std::optional<QString> answer);
    // Tests: what was asked so far, oldest first; clears the record.
    static std::vector<Asked> TakeAsked();
    static void Reset();
};

} // namespace tsv

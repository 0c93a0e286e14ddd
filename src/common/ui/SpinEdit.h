#pragma once

#include <QAbstractSpinBox>
#include <QString>

namespace tsv {

// A spin edit without bounds whose text is what the user sees and what the program reads: the
// arrows (and the Up and Down keys) step the number the text holds (0 when it holds none) by
// one, typing takes a minus sign and digits, and every change of the text is signalled, so that
// the owner can rewrite it ("24" as "00"). Unlike QSpinBox it keeps a text such as "00" or "007"
// as it stands.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    void setText(const QString& text);
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void textChanged(const QString& text);

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace tsv

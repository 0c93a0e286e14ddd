/*
 * Keeps the number only as the line edit's text. Stepping parses that text, adds the steps and
 * writes the result back, and the validator admits an optional minus sign followed by digits.
 */
#include "common/ui/SpinEdit.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <climits>

namespace tsv {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::textChanged);
}

void TSpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps) {
    bool ok = false;
    const qlonglong value = text().toLongLong(&ok);
    // For example, an empty text or "-" fails toLongLong, so one step up gives "1". qlonglong
    // keeps INT_MAX + 1 from overflowing before the range check.
    const qlonglong next = (ok ? value : 0) + steps;
    // At the ends of the int range the number stays where it is.
    if (next < INT_MIN || next > INT_MAX)
        return;
    setText(QString::number(next));
    selectAll();
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
    static const QRegularExpression kNumber(QStringLiteral("^-?[0-9]*$"));
    return kNumber.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

} // namespace tsv

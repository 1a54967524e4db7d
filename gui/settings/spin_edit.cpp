/*
 * Implements the spin field on top of QAbstractSpinBox without storing a value: the number is
 * re-read from the line edit's text on every use, and min_ and max_ bound it only when they
 * differ. setValue clamps and rewrites the text, and stepBy and focusOutEvent both go through it.
 * validate and keyPressEvent share typable, so the keys refused with a beep match the characters
 * the validator rejects.
 */
#include "gui/settings/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <optional>

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QStringLiteral("0"));
}

void SpinEdit::setRange(int minimum, int maximum) {
    min_ = minimum;
    // A maximum below the minimum is raised to it, and a range with both ends equal turns clamping
    // off.
    max_ = std::max(minimum, maximum);
    if (hasRange()) setValue(value());
}

std::optional<int> SpinEdit::typedValue() const {
    bool ok = false;
    const int number = text().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

int SpinEdit::value() const {
    return typedValue().value_or(min_);
}

void SpinEdit::setValue(int number) {
    if (hasRange()) number = std::clamp(number, min_, max_);
    lineEdit()->setText(QString::number(number));
}

void SpinEdit::stepBy(int steps) {
    // Summing in long long keeps an overflow from happening: INT_MAX plus 1 clamps back to
    // INT_MAX.
    const long long next = static_cast<long long>(value()) + steps;
    const long long low = hasRange() ? min_ : INT_MIN;
    const long long high = hasRange() ? max_ : INT_MAX;
    setValue(static_cast<int>(std::clamp(next, low, high)));
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    if (!hasRange()) return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (value() < max_) enabled |= StepUpEnabled;
    if (value() > min_) enabled |= StepDownEnabled;
    return enabled;
}

bool SpinEdit::typable(QChar c) const {
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == locale().decimalPoint().front();
}

QValidator::State SpinEdit::validate(QString& input, int&) const {
    return std::all_of(input.cbegin(), input.cend(), [this](QChar c) { return typable(c); }) ? QValidator::Acceptable
                                                                                             : QValidator::Invalid;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool refused = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                         (typed.size() == 1 && typed.front().isPrint() && !typable(typed.front()));
    if (refused) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    const auto typed = typedValue();
    // Only a number outside the range is rewritten; text that does not parse is left, and value()
    // reads it as min_.
    if (hasRange() && typed && (*typed < min_ || *typed > max_)) setValue(*typed);
    QAbstractSpinBox::focusOutEvent(event);
}

// A number field with up and down buttons, keeping the settings' ranges the way the page
// promises: a value set from code is brought into [minValue, maxValue] unless both are equal
// (then any value is taken); the value is the text read as an integer, and text that is not one
// reads as minValue; a typed value outside the range is brought into it when the field loses the
// focus; the buttons and the Up and Down keys step by 1 within the range. Only digits, "+", "-"
// and the decimal separator can be typed; other printable keys and Enter are refused with a beep.
#pragma once
#include <QAbstractSpinBox>
#include <optional>

class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    void setRange(int minimum, int maximum);

    int value() const;
    void setValue(int value);

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& position) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool hasRange() const { return min_ != max_; }
    bool typable(QChar c) const;
    std::optional<int> typedValue() const;

    int min_ = 0;
    int max_ = 0;
};

#pragma once
// An integer spin edit with MinValue/MaxValue bounds. Equal bounds (the
// default, 0 and 0) mean no limit: the whole int range. Value reads the text
// as a decimal number: a cleared or unreadable text reads as MinValue, a number
// outside the bounds as the nearest bound. SetValue clamps to the bounds.
//
// Typing never loses a digit: the text keeps any whole number of up to nine
// digits, also one outside the bounds, and shows it in the error colour until
// it lies within them again (HasValidValue); the arrows and the keys step only
// within the bounds. Letters and other characters are refused as typed. A form
// that takes the value checks HasValidValue first and says what is wrong.
#include <QColor>
#include <QSpinBox>

namespace lumen {

// The error colour of a number that cannot be taken (other number fields use it too).
inline constexpr QRgb kInvalidNumberColor = qRgb(0xc0, 0x1c, 0x28);

class TNWSpinEdit : public QSpinBox {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Value READ Value WRITE SetValue)

public:
    explicit TNWSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    void SetMinValue(int v);
    int MaxValue() const { return m_max; }
    void SetMaxValue(int v);
    bool Bounded() const { return m_min != m_max; }
    int Value() const;
    void SetValue(int v);
    // The text is a whole number within the bounds.
    bool HasValidValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void stepBy(int steps) override;

signals:
    // HasValidValue changed.
    void validityChanged(bool valid);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    StepEnabled stepEnabled() const override;

private:
    void ApplyBounds();
    void ShowValidity();
    int Low() const;
    int High() const;
    // Width to take off Qt's size hint, which measures the wide range the
    // box holds rather than the bounds.
    int ExtraWidth() const;

    int m_min = 0;
    int m_max = 0;
    bool m_shownValid = true;
};

} // namespace lumen

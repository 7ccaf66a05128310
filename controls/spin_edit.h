#pragma once
// An integer spin edit with MinValue/MaxValue bounds. Equal bounds (the
// default, 0 and 0) mean no limit: the whole int range. Value reads the text
// as a decimal number: a cleared or unreadable text reads as MinValue, a number
// outside the bounds as the nearest bound; QSpinBox::value() keeps the last
// valid number. SetValue clamps to the bounds.
#include <QSpinBox>

namespace lumen {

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
    int Value() const;
    void SetValue(int v) { setValue(v); }

private:
    void ApplyBounds();

    int m_min = 0;
    int m_max = 0;
};

} // namespace lumen

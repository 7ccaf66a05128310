#include "controls/spin_edit.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>
#include <limits>

namespace lumen {

namespace {

// What a bounded box holds while the user types: nine digits and a sign, so a
// number typed outside the bounds stays as typed.
constexpr int kTypedLimit = 999999999;
constexpr int kTypedDigits = 9;

// The number of a text of a sign and digits; false for anything else.
bool ReadWhole(const QString& text, int& value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

TNWSpinEdit::TNWSpinEdit(QWidget* parent) : QSpinBox(parent) {
    ApplyBounds();
    connect(this, &QSpinBox::textChanged, this, [this] { ShowValidity(); });
}

void TNWSpinEdit::SetMinValue(int v) {
    m_min = v;
    ApplyBounds();
}

void TNWSpinEdit::SetMaxValue(int v) {
    m_max = v;
    ApplyBounds();
}

int TNWSpinEdit::Low() const {
    return Bounded() ? std::min(m_min, m_max) : std::numeric_limits<int>::min();
}

int TNWSpinEdit::High() const {
    return Bounded() ? std::max(m_min, m_max) : std::numeric_limits<int>::max();
}

void TNWSpinEdit::ApplyBounds() {
    // Qt's box would cut a digit that leads outside its range ("50" in 1 to
    // 23 stays "5") and put the last value back when the focus leaves: it
    // holds a wider range, and the bounds are ours.
    if (Bounded())
        setRange(std::min(-kTypedLimit, Low()), std::max(kTypedLimit, High()));
    else
        setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    ShowValidity();
    updateGeometry();
}

int TNWSpinEdit::Value() const {
    const QString text = cleanText();
    bool ok = false;
    int v = locale().toInt(text, &ok);
    if (!ok)
        v = text.toInt(&ok);
    if (!ok)
        return m_min;
    return std::clamp(v, Low(), High());
}

void TNWSpinEdit::SetValue(int v) {
    setValue(std::clamp(v, Low(), High()));
}

bool TNWSpinEdit::HasValidValue() const {
    int v = 0;
    return ReadWhole(cleanText(), v) && v >= Low() && v <= High();
}

QValidator::State TNWSpinEdit::validate(QString& input, int& pos) const {
    if (!Bounded())
        return QSpinBox::validate(input, pos);
    const QString text = input.trimmed();
    int digits = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || ++digits > kTypedDigits)
            return QValidator::Invalid;
    }
    return digits == 0 ? QValidator::Intermediate : QValidator::Acceptable;
}

void TNWSpinEdit::fixup(QString&) const {
    // What was typed stays; the form that takes the value says what is wrong.
}

void TNWSpinEdit::stepBy(int steps) {
    if (!Bounded()) {
        QSpinBox::stepBy(steps);
        return;
    }
    const long long next = static_cast<long long>(Value()) + steps;
    setValue(static_cast<int>(std::clamp<long long>(next, Low(), High())));
    selectAll();
}

QAbstractSpinBox::StepEnabled TNWSpinEdit::stepEnabled() const {
    if (!Bounded())
        return QSpinBox::stepEnabled();
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    int v = 0;
    const bool number = ReadWhole(cleanText(), v);
    if (!number || v < High())
        enabled |= StepUpEnabled;
    if (!number || v > Low())
        enabled |= StepDownEnabled;
    return enabled;
}

void TNWSpinEdit::ShowValidity() {
    // A cleared box is still being typed in: only a number outside the bounds
    // (or a lone sign) shows as wrong.
    const bool valid = HasValidValue() || cleanText().trimmed().isEmpty();
    if (valid == m_shownValid)
        return;
    m_shownValid = valid;
    QPalette shown = palette();
    if (!valid)
        shown.setColor(QPalette::Text, QColor(kInvalidNumberColor));
    lineEdit()->setPalette(shown);
    emit validityChanged(valid);
}

int TNWSpinEdit::ExtraWidth() const {
    if (!Bounded())
        return 0;
    const QFontMetrics fm(font());
    const auto widest = [&](int a, int b) {
        return std::max(fm.horizontalAdvance(textFromValue(a)), fm.horizontalAdvance(textFromValue(b)));
    };
    // One digit more than the bounds need, so a number typed one digit too
    // long still shows whole.
    const int wanted = widest(Low(), High()) + fm.horizontalAdvance(QLatin1Char('9'));
    return std::max(0, widest(minimum(), maximum()) - wanted);
}

QSize TNWSpinEdit::sizeHint() const {
    QSize size = QSpinBox::sizeHint();
    size.rwidth() -= ExtraWidth();
    return size;
}

QSize TNWSpinEdit::minimumSizeHint() const {
    QSize size = QSpinBox::minimumSizeHint();
    size.rwidth() = std::max(0, size.width() - ExtraWidth());
    return size;
}

} // namespace lumen

#include "controls/spin_edit.h"

#include <algorithm>
#include <limits>

namespace lumen {

TNWSpinEdit::TNWSpinEdit(QWidget* parent) : QSpinBox(parent) {
    ApplyBounds();
}

void TNWSpinEdit::SetMinValue(int v) {
    m_min = v;
    ApplyBounds();
}

void TNWSpinEdit::SetMaxValue(int v) {
    m_max = v;
    ApplyBounds();
}

void TNWSpinEdit::ApplyBounds() {
    if (m_min == m_max)
        setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    else
        setRange(m_min, m_max);
}

int TNWSpinEdit::Value() const {
    const QString text = cleanText();
    bool ok = false;
    int v = locale().toInt(text, &ok);
    if (!ok)
        v = text.toInt(&ok);
    if (!ok)
        return m_min;
    // A text typed part-way ("0" on the way to "07") may lie outside the bounds.
    return m_min == m_max ? v : std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max));
}

} // namespace lumen

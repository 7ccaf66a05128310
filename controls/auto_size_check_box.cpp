/*
 * Keeps the check box as wide as its size hint: setText and every font or style change call
 * AdjustWidth, which resizes to the hint's width at the current height, and the m_adjusting flag
 * stops a resize that sets the text again from recursing.
 */
#include "controls/auto_size_check_box.h"

#include <QEvent>
#include <QScopedValueRollback>

namespace lumen {

TNWAutoSizeCheckBox::TNWAutoSizeCheckBox(QWidget* parent) : QCheckBox(parent) {}

// The base constructor gets no text so that setText here runs and fits the first width too.
TNWAutoSizeCheckBox::TNWAutoSizeCheckBox(const QString& text, QWidget* parent) : QCheckBox(parent) {
    setText(text);
}

void TNWAutoSizeCheckBox::setText(const QString& text) {
    QCheckBox::setText(text);
    AdjustWidth();
}

void TNWAutoSizeCheckBox::AdjustWidth() {
    // A resize can reach code that changes the text again.
    if (m_adjusting)
        return;
    const QScopedValueRollback<bool> guard(m_adjusting, true);
    resize(sizeHint().width(), height());
}

void TNWAutoSizeCheckBox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        AdjustWidth();
}

} // namespace lumen

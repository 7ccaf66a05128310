/*
 * Places a text label above or beside an editor widget in the host's box layout. It keeps the
 * label's placement, width, spacing and colour in step with the caption properties and with the
 * editor's enabled and hidden state. Each setter stores its value and reruns UpdatePosition or
 * UpdateEnabled only when the value actually changed. An event filter on the editor reruns them
 * when the editor itself changes. TNWCaptionedWidget forwards its properties to the TNWCaption
 * that SetEditor creates, so SetEditor must run before any caption property is read or written.
 */
#include "controls/nw_caption.h"

#include <QEvent>

namespace lumen {

// Both colours start from the host palette's window text, disabled and active, as they are at
// construction time.
TNWCaption::TNWCaption(QWidget* host, QWidget* editor)
    : QObject(host), m_label(new QLabel(QStringLiteral("Caption"), host)), m_editor(editor),
      m_layout(new QBoxLayout(QBoxLayout::TopToBottom, host)),
      m_colorDisabled(host->palette().color(QPalette::Disabled, QPalette::WindowText)),
      m_colorEnabled(host->palette().color(QPalette::Active, QPalette::WindowText)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_label->setBuddy(editor);
    // The filter only observes: eventFilter passes every event on and never consumes one.
    editor->installEventFilter(this);
    UpdatePosition();
    UpdateEnabled();
}

void TNWCaption::SetCaption(const QString& text) {
    if (text == m_label->text())
        return;
    m_label->setText(text);
    UpdatePosition();
}

void TNWCaption::SetCaptionWidth(int width) {
    if (width == m_width)
        return;
    m_width = width;
    UpdatePosition();
}

void TNWCaption::SetCaptionMargin(int margin) {
    if (margin == m_margin)
        return;
    m_margin = margin;
    UpdatePosition();
}

void TNWCaption::SetCaptionPlacement(TNWCaptionPlacement placement) {
    if (placement == m_placement)
        return;
    m_placement = placement;
    UpdatePosition();
}

void TNWCaption::SetShowEnabled(bool v) {
    if (v == m_showEnabled)
        return;
    m_showEnabled = v;
    UpdateEnabled();
}

void TNWCaption::SetColorDisabled(const QColor& c) {
    if (c == m_colorDisabled)
        return;
    m_colorDisabled = c;
    UpdateEnabled();
}

void TNWCaption::SetColorEnabled(const QColor& c) {
    if (c == m_colorEnabled)
        return;
    m_colorEnabled = c;
    UpdateEnabled();
}

void TNWCaption::UpdatePosition() {
    // takeAt hands back the layout items, and deleting them frees only those wrappers; the label
    // and editor stay children of the host and are added again below.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    // For example, -1 lets the label take the width of its text, while 80 fixes it at 80 pixels.
    if (m_width < 0) {
        m_label->setMinimumWidth(0);
        m_label->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_label->setFixedWidth(m_width);
    }
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_layout->setSpacing(m_margin);
    switch (m_placement) {
    case nwcpAbove:
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->addWidget(m_label, 0, Qt::AlignLeft);
        m_layout->addWidget(m_editor);
        // The stretch keeps the label and editor at the top when the host is taller than the two
        // together.
        m_layout->addStretch(1);
        break;
    case nwcpLeftTop:
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->addWidget(m_label, 0, Qt::AlignLeft | Qt::AlignTop);
        m_layout->addWidget(m_editor, 1, Qt::AlignTop);
        break;
    case nwcpLeftCentered:
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->addWidget(m_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_layout->addWidget(m_editor, 1, Qt::AlignVCenter);
        break;
    }
    // Forces the new arrangement to take effect now instead of at the next layout pass.
    m_layout->invalidate();
    m_layout->activate();
}

void TNWCaption::UpdateEnabled() {
    const bool editorEnabled = !m_editor || m_editor->isEnabled();
    const QColor c = m_showEnabled && !editorEnabled ? m_colorDisabled : m_colorEnabled;
    QPalette p = m_label->palette();
    // Setting the colour in every group keeps the label's own disabled state from swapping in the
    // palette's default disabled colour, so the chosen colour always shows.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::WindowText, c);
    m_label->setPalette(p);
    // With ShowEnabled on and the editor disabled, the label is disabled as well; with ShowEnabled
    // off, the label always stays enabled.
    m_label->setEnabled(!m_showEnabled || editorEnabled);
}

bool TNWCaption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::EnabledChange:
            UpdateEnabled();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            // Only the editor's own hidden state; the host's hides both anyway.
            m_label->setVisible(!m_editor->isHidden());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- TNWCaptionedWidget

TNWCaptionedWidget::TNWCaptionedWidget(QWidget* parent) : QWidget(parent) {
    // A fixed vertical size policy keeps parent layouts from stretching the label and editor pair.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TNWCaptionedWidget::SetEditor(QWidget* editor) {
    m_caption = new TNWCaption(this, editor);
    // Focus given to the captioned widget is passed on to the editor.
    setFocusProxy(editor);
}

bool TNWCaptionedWidget::ApplyTranslatedText(const QString& propertyPath, const QString& text) {
    // The comparison ignores case, so "caption.caption" also matches; any other path is refused by
    // returning false.
    if (propertyPath.compare(QLatin1String("Caption.Caption"), Qt::CaseInsensitive) != 0)
        return false;
    setCaption(text);
    return true;
}

} // namespace lumen

#include "controls/caption_edits.h"

namespace lumen {

TNWCaptionEdit::TNWCaptionEdit(QWidget* parent) : TNWCaptionEdit(nullptr, parent) {}

TNWCaptionEdit::TNWCaptionEdit(QLineEdit* edit, QWidget* parent)
    : TNWCaptionedWidget(parent), m_edit(edit ? edit : new QLineEdit) {
    m_edit->setParent(this);
    m_edit->setObjectName(QStringLiteral("Edit"));
    SetEditor(m_edit);
}

TNWCaptionOpenFileEdit::TNWCaptionOpenFileEdit(QWidget* parent)
    : TNWCaptionedWidget(parent), m_edit(new TNWOpenFileEdit(this)) {
    m_edit->setObjectName(QStringLiteral("Edit"));
    SetEditor(m_edit);
}

} // namespace lumen

/*
 * Builds the caption edits: each creates or adopts its editor, names it "Edit" and hands it to the
 * captioned base. The open-file edit also adds the file dialog's title and filter to the texts it
 * offers for translation and accepts.
 */
#include "controls/caption_edits.h"

namespace lumen {

TNWCaptionEdit::TNWCaptionEdit(QWidget* parent) : TNWCaptionEdit(nullptr, parent) {}

TNWCaptionEdit::TNWCaptionEdit(QLineEdit* edit, QWidget* parent)
    : TNWCaptionedWidget(parent), m_edit(edit ? edit : new QLineEdit) {
    // A passed-in editor is reparented too, so it belongs to the caption edit like a created one.
    m_edit->setParent(this);
    m_edit->setObjectName(QStringLiteral("Edit"));
    SetEditor(m_edit);
}

TNWCaptionOpenFileEdit::TNWCaptionOpenFileEdit(QWidget* parent)
    : TNWCaptionedWidget(parent), m_edit(new TNWOpenFileEdit(this)) {
    m_edit->setObjectName(QStringLiteral("Edit"));
    SetEditor(m_edit);
}

bool TNWCaptionOpenFileEdit::ApplyTranslatedText(const QString& propertyPath, const QString& text) {
    // Names match in any letter case; any other path is left to the base.
    if (propertyPath.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0) {
        SetTitle(text);
        return true;
    }
    if (propertyPath.compare(QLatin1String("Filter"), Qt::CaseInsensitive) == 0) {
        SetFilter(text);
        return true;
    }
    return TNWCaptionedWidget::ApplyTranslatedText(propertyPath, text);
}

std::vector<std::pair<QString, QString>> TNWCaptionOpenFileEdit::TranslatedTexts() const {
    std::vector<std::pair<QString, QString>> texts = TNWCaptionedWidget::TranslatedTexts();
    texts.emplace_back(QStringLiteral("Title"), Title());
    texts.emplace_back(QStringLiteral("Filter"), Filter());
    return texts;
}

} // namespace lumen

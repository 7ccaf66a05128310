#pragma once
// The caption edits (controls/nw_caption.h has the caption's properties):
//   TNWCaptionEdit          a QLineEdit with its caption
//   TNWCaptionTntEdit       the same (the name stays for the forms that use it)
//   TNWCaptionOpenFileEdit  a TNWOpenFileEdit with its caption
// The editor's own properties that forms set are forwarded as properties of
// the caption edit; Edit() gives the editor itself.
#include <QLineEdit>

#include "controls/nw_caption.h"
#include "controls/open_file_edit.h"

namespace lumen {

class TNWCaptionEdit : public TNWCaptionedWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(QLineEdit::EchoMode echoMode READ echoMode WRITE setEchoMode)

public:
    explicit TNWCaptionEdit(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return m_edit; }

    QString text() const { return m_edit->text(); }
    void setText(const QString& v) { m_edit->setText(v); }
    QString placeholderText() const { return m_edit->placeholderText(); }
    void setPlaceholderText(const QString& v) { m_edit->setPlaceholderText(v); }
    int maxLength() const { return m_edit->maxLength(); }
    void setMaxLength(int v) { m_edit->setMaxLength(v); }
    bool isReadOnly() const { return m_edit->isReadOnly(); }
    void setReadOnly(bool v) { m_edit->setReadOnly(v); }
    QLineEdit::EchoMode echoMode() const { return m_edit->echoMode(); }
    void setEchoMode(QLineEdit::EchoMode v) { m_edit->setEchoMode(v); }

protected:
    // For subclasses that bring their own line edit.
    TNWCaptionEdit(QLineEdit* edit, QWidget* parent);

private:
    QLineEdit* m_edit;
};

class TNWCaptionTntEdit : public TNWCaptionEdit {
    Q_OBJECT
public:
    explicit TNWCaptionTntEdit(QWidget* parent = nullptr) : TNWCaptionEdit(parent) {}
};

class TNWCaptionOpenFileEdit : public TNWCaptionedWidget {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
    Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE SetDefaultExt)

public:
    explicit TNWCaptionOpenFileEdit(QWidget* parent = nullptr);

    TNWOpenFileEdit* Edit() const { return m_edit; }

    QString FileName() const { return m_edit->FileName(); }
    void SetFileName(const QString& v) { m_edit->SetFileName(v); }
    QString Title() const { return m_edit->Title(); }
    void SetTitle(const QString& v) { m_edit->SetTitle(v); }
    QString Filter() const { return m_edit->Filter(); }
    void SetFilter(const QString& v) { m_edit->SetFilter(v); }
    int FilterIndex() const { return m_edit->FilterIndex(); }
    void SetFilterIndex(int v) { m_edit->SetFilterIndex(v); }
    QString InitialDir() const { return m_edit->InitialDir(); }
    void SetInitialDir(const QString& v) { m_edit->SetInitialDir(v); }
    QString DefaultExt() const { return m_edit->DefaultExt(); }
    void SetDefaultExt(const QString& v) { m_edit->SetDefaultExt(v); }

    // Besides the label, the file dialog's "Title" and "Filter" (the filter's
    // descriptions are texts; its patterns stay as they are).
    bool ApplyTranslatedText(const QString& propertyPath, const QString& text) override;
    std::vector<std::pair<QString, QString>> TranslatedTexts() const override;

private:
    TNWOpenFileEdit* m_edit;
};

} // namespace lumen

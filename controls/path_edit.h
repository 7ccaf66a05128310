#pragma once
// A folder edit: its text is the folder; the button opens the folder picker
// through the dialog runner with Title and the current folder; a cancel
// changes nothing, a choice becomes the text.
#include "controls/button_edit.h"

namespace lumen {

class TNWPathEdit : public TNWButtonEdit {
    Q_OBJECT
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)

public:
    explicit TNWPathEdit(QWidget* parent = nullptr);

    QString Path() const { return text(); }
    void SetPath(const QString& path) { setText(path); }
    QString Title() const { return m_title; }
    void SetTitle(const QString& v) { m_title = v; }

protected:
    void ButtonClick() override;

private:
    QString m_title;
};

} // namespace lumen

#pragma once
// A single-line edit with a flat square tool button ("Btn") at its right edge,
// as high as the edit; the text stays clear of it. The button is a child of
// the edit, so it follows the edit's enabled and visible states. A click runs
// ButtonClick (the file and path edits open their picker) and emits
// buttonClicked.
#include <QLineEdit>
#include <QToolButton>

namespace lumen {

class TNWButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNWButtonEdit(QWidget* parent = nullptr);

    QToolButton* Btn() const { return m_button; }

signals:
    void buttonClicked();

protected:
    virtual void ButtonClick() {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceButton();

    QToolButton* m_button;
};

// The edit's button icons: the desktop theme's, else our own drawings.
QIcon OpenFileIcon();
QIcon FolderIcon();

} // namespace lumen

#pragma once
// A file edit: its text is the file name; the button opens the open-file
// dialog through the dialog runner (core/gui/dialog_runner.h) with Title, the
// Filter converted to Qt's form, FilterIndex, InitialDir and the current file
// name; a cancel changes nothing, a choice becomes the text.
//
// InitialDir rule: whenever a file name arrives (SetFileName, the dialog's
// answer, or the text the user typed when the edit loses the focus) and
// InitialDir is still empty, InitialDir becomes the name's folder with its
// trailing '/' ("/a/b/x.opml" gives "/a/b/"); later names leave it alone.
//
// Filter takes the classic form "OPML files|*.opml|All files|*.*" (a text
// without '|' is taken as Qt's form). Options keeps the classic open options;
// ofAllowMultiSelect is always removed.
#include "controls/button_edit.h"

namespace lumen {

class TNWOpenFileEdit : public TNWButtonEdit {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
    Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE SetDefaultExt)
    Q_PROPERTY(TOpenOptions Options READ Options WRITE SetOptions)

public:
    enum TOpenOption {
        ofReadOnly = 1 << 0,
        ofOverwritePrompt = 1 << 1,
        ofHideReadOnly = 1 << 2,
        ofNoChangeDir = 1 << 3,
        ofShowHelp = 1 << 4,
        ofNoValidate = 1 << 5,
        ofAllowMultiSelect = 1 << 6,
        ofExtensionDifferent = 1 << 7,
        ofPathMustExist = 1 << 8,
        ofFileMustExist = 1 << 9,
        ofCreatePrompt = 1 << 10,
        ofShareAware = 1 << 11,
        ofNoReadOnlyReturn = 1 << 12,
        ofNoTestFileCreate = 1 << 13,
        ofNoNetworkButton = 1 << 14,
        ofNoLongNames = 1 << 15,
        ofOldStyleDialog = 1 << 16,
        ofNoDereferenceLinks = 1 << 17,
        ofEnableIncludeNotify = 1 << 18,
        ofEnableSizing = 1 << 19,
        ofDontAddToRecent = 1 << 20,
        ofForceShowHidden = 1 << 21,
    };
    Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
    Q_FLAG(TOpenOptions)

    explicit TNWOpenFileEdit(QWidget* parent = nullptr);

    QString FileName() const { return text(); }
    void SetFileName(const QString& name);
    QString Title() const { return m_title; }
    void SetTitle(const QString& v) { m_title = v; }
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& v) { m_filter = v; }
    int FilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int v) { m_filterIndex = v; }
    QString InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString& v) { m_initialDir = v; }
    QString DefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const QString& v) { m_defaultExt = v; }
    TOpenOptions Options() const { return m_options; }
    void SetOptions(TOpenOptions v) { m_options = v & ~TOpenOptions(ofAllowMultiSelect); }

protected:
    void ButtonClick() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TakeInitialDir(const QString& name);

    QString m_title;
    QString m_filter;
    int m_filterIndex = 1;
    QString m_initialDir;
    QString m_defaultExt;
    TOpenOptions m_options;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TNWOpenFileEdit::TOpenOptions)

} // namespace lumen

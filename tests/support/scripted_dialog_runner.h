#pragma once
// A dialog runner that answers from a script and records what it was asked
// (GUI tests only). Installed while it lives.
//
//   test::ScriptedDialogRunner dialogs;
//   dialogs.Answer("/music/feeds.opml");   // the next file or folder picker chooses this
//   dialogs.Cancel();                       // ... or is cancelled
//   dialogs.OnModal([](QDialog& d) { d.findChild<QLineEdit*>("URLEdit")->setText("x"); d.accept(); });
//   edit.Btn()->click();
//   dialogs.Calls()[0].file.filter ...
//
// An unscripted picker is cancelled. RunModal shows the dialog (so its show
// handling runs), runs the next script on it and rejects it when the script
// left it open; the result is the dialog's result.
#include <QDialog>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/gui/dialog_runner.h"

namespace lumen::test {

class ScriptedDialogRunner : public DialogRunner {
public:
    enum class Kind { OpenFile, SaveFile, PickFolder, Modal };
    struct Call {
        Kind kind;
        QWidget* parent = nullptr;
        FileDialogRequest file;     // OpenFile, SaveFile
        FolderDialogRequest folder; // PickFolder
        QString dialog;             // Modal: the dialog's object name
    };

    ScriptedDialogRunner() { SetDialogRunner(this); }
    ~ScriptedDialogRunner() override { SetDialogRunner(nullptr); }
    ScriptedDialogRunner(const ScriptedDialogRunner&) = delete;
    ScriptedDialogRunner& operator=(const ScriptedDialogRunner&) = delete;

    void Answer(const QString& path) { m_answers.push_back(path); }
    void Cancel() { m_answers.push_back(std::nullopt); }
    void OnModal(std::function<void(QDialog&)> script) { m_scripts.push_back(std::move(script)); }

    const std::vector<Call>& Calls() const { return m_calls; }

    std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) override {
        m_calls.push_back({Kind::OpenFile, parent, request, {}, {}});
        return NextAnswer();
    }
    std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) override {
        m_calls.push_back({Kind::SaveFile, parent, request, {}, {}});
        return NextAnswer();
    }
    std::optional<QString> PickFolder(QWidget* parent, const FolderDialogRequest& request) override {
        m_calls.push_back({Kind::PickFolder, parent, {}, request, {}});
        return NextAnswer();
    }
    int RunModal(QDialog& dialog) override {
        m_calls.push_back({Kind::Modal, dialog.parentWidget(), {}, {}, dialog.objectName()});
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (!m_scripts.empty()) {
            auto script = std::move(m_scripts.front());
            m_scripts.pop_front();
            script(dialog);
        }
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result();
    }

private:
    std::optional<QString> NextAnswer() {
        if (m_answers.empty())
            return std::nullopt;
        // The text is taken out on its own: GCC sees a maybe uninitialised
        // QString in a copied or moved optional.
        const bool given = m_answers.front().has_value();
        QString text = given ? std::move(*m_answers.front()) : QString();
        m_answers.pop_front();
        if (!given)
            return std::nullopt;
        return text;
    }

    std::deque<std::optional<QString>> m_answers;
    std::deque<std::function<void(QDialog&)>> m_scripts;
    std::vector<Call> m_calls;
};

} // namespace lumen::test

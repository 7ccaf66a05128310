/*
 * Answers message boxes from a queue of results, first in first out, and records each question
 * asked; it installs itself as the user prompt while it lives. A mutex guards both lists, so calls
 * may come from other threads.
 */
#pragma once
// A user prompt that answers from a script and records what it was asked.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/user_prompt.h"

namespace lumen::test {

class ScriptedPrompt : public UserPrompt {
public:
    struct Asked {
        std::string text, caption;
        int flags;
    };
    ScriptedPrompt() { SetUserPrompt(this); }
    ~ScriptedPrompt() override { SetUserPrompt(nullptr); }

    void Answer(int result) {
        std::lock_guard l(m_mutex);
        m_answers.push_back(result);
    }
    int MessageBox(const std::string& text, const std::string& caption, int flags) override {
        std::lock_guard l(m_mutex);
        m_asked.push_back({text, caption, flags});
        // With no scripted answer, a box whose low four flag bits equal MB_YESNO gets IDNO and
        // every other box gets IDOK.
        if (m_answers.empty())
            return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
        const int r = m_answers.front();
        m_answers.pop_front();
        return r;
    }
    std::vector<Asked> AskedSoFar() const {
        std::lock_guard l(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Asked> m_asked;
};

} // namespace lumen::test

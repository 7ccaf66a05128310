// An ordered list of named steps, run in order.
#include "core/step_sequence.h"

#include <exception>

#include "core/log_sink.h"

namespace lumen {

void StepSequence::Add(std::string name, std::function<void()> step) {
    // Names are not checked for duplicates; steps run in the order they were added.
    m_steps.push_back({std::move(name), std::move(step)});
}

std::vector<std::string> StepSequence::Names() const {
    std::vector<std::string> names;
    names.reserve(m_steps.size());
    for (const Step& s : m_steps)
        names.push_back(s.name);
    return names;
}

void StepSequence::RunAll() const {
    for (const Step& s : m_steps)
        s.run();
}

int StepSequence::RunEach(const std::string& what) const {
    int failed = 0;
    for (const Step& s : m_steps) {
        // Both std::exception and any other thrown value count as a failure and are logged, so no
        // exception leaves RunEach.
        try {
            s.run();
        } catch (const std::exception& e) {
            ++failed;
            LogValues({"Exception", e.what(), what + ": " + s.name});
        } catch (...) {
            ++failed;
            LogValues({"Exception", "Unknown exception", what + ": " + s.name});
        }
    }
    return failed;
}

} // namespace lumen

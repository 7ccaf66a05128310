#pragma once
// An ordered list of named steps: the main window's creation and shutdown are
// built as one each, so their order is visible in one place and tests can
// read it (Names) and run it with recording parts.
//
//   StepSequence s;
//   s.Add("web server", [&] { ... });
//   s.RunAll();                  // creation: a throwing step ends the run
//   s.RunEach("Shutdown");       // shutdown: a failure is logged, the next runs
#include <functional>
#include <string>
#include <vector>

namespace lumen {

class StepSequence {
public:
    void Add(std::string name, std::function<void()> step);

    std::vector<std::string> Names() const;
    std::size_t Count() const { return m_steps.size(); }

    // Runs the steps in order; an exception ends the run and passes on.
    void RunAll() const;
    // Runs every step; one that throws is logged as "Exception", its message
    // and "<what>: <step name>", and the next one runs. Returns the number of
    // steps that failed.
    int RunEach(const std::string& what) const;

private:
    struct Step {
        std::string name;
        std::function<void()> run;
    };
    std::vector<Step> m_steps;
};

} // namespace lumen

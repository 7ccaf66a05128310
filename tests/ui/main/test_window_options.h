#pragma once
// The program's main window (ProgramWindow) as a test makes it: the test's
// settings, no event loop to quit, and the desktop's music library left alone,
// so nothing asks the session bus. Every other part is the program's own
// unless the test sets it.
//
//   ProgramWindowOptions options = test::WindowOptions(*settings);
//   options.parts.babelServer = &lang->BabelSrv;
//   program = std::make_unique<ProgramWindow>(std::move(options));
//   program->Form().FormCreate();
#include "ui/main/program_window.h"

namespace lumen::test {

inline ProgramWindowOptions WindowOptions(TSettingsDM& settings) {
    ProgramWindowOptions options;
    options.parts.settings = &settings;
    options.parts.quit = [] {};
    options.installMusicLibrary = false;
    return options;
}

} // namespace lumen::test

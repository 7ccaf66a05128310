// The help pages that the windows ask for lie beside the built program.
#include <gtest/gtest.h>

#include "core/gui/help_viewer.h"
#include "core/nw_utils.h"

namespace lumen {
namespace {

TEST(HelpPagesTest, EveryPageTheWindowsOpenLiesBesideTheBuiltProgram) {
    const std::string folder = ExtractFilePath(LUMENVALE_EXE) + "help/";
    EXPECT_TRUE(FileExists(folder + "index.html")) << folder;
    for (const char* topic : {"HTML\\Forms\\newfeed.html", "HTML\\Forms\\feedproperties.html",
                              "HTML\\settings.html", "HTML\\import.html"})
        EXPECT_TRUE(FileExists(HelpViewer::TopicFile(folder, topic))) << topic;
}

} // namespace
} // namespace lumen

#pragma once
// A settings container that keeps everything in memory: the XML store without
// a file. Save runs the connectors (bound controls write their values) and
// counts; nothing is written anywhere.
#include "core/nw_settings_xml.h"

namespace lumen::test {

class MemorySettings : public TNWSettingsXML {
public:
    int saves = 0;
    void Save() override {
        TCustomNWSettings::Save();
        ++saves;
    }
};

} // namespace lumen::test

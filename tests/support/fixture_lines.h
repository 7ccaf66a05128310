#pragma once
// Reads a fixture list below the tests folder: one entry per line; empty
// lines and lines starting with "#" or "--" are notes. An entry in double
// quotes is the text between them, so blanks at its ends are kept.
#include <sstream>
#include <string>
#include <vector>

#include "core/nw_utils.h"

namespace lumen::test {

inline std::vector<std::string> FixtureLines(const std::string& relativePath) {
    std::istringstream in(ReadFileToString(std::string(LUMEN_TEST_DATA_DIR) + "/" + relativePath));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.starts_with("#") || line.starts_with("--"))
            continue;
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            line = line.substr(1, line.size() - 2);
        lines.push_back(line);
    }
    return lines;
}

} // namespace lumen::test

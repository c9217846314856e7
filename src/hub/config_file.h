#pragma once
// The hub's settings file: one "name = value" per line, blank lines and lines
// starting with '#' ignored. What a name means is the command line's business
// (each name is a `serve` option without its "--").

#include <filesystem>
#include <string>
#include <vector>

namespace hub {

struct ConfigSetting {
    int line = 0;
    std::string name;
    std::string value;
};

// The settings in file order. Throws std::runtime_error naming the file (and
// the line) when it cannot be read or a line is not "name = value".
std::vector<ConfigSetting> readConfigFile(const std::filesystem::path& file);

}  // namespace hub

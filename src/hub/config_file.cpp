#include "hub/config_file.h"

#include <fstream>
#include <stdexcept>

namespace hub {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<ConfigSetting> readConfigFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::vector<ConfigSetting> settings;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        text = trimmed(text);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const auto equals = text.find('=');
        std::string name = equals == std::string::npos ? "" : trimmed(text.substr(0, equals));
        if (name.empty()) {
            throw std::runtime_error(file.string() + ":" + std::to_string(line) +
                                     ": expected name = value");
        }
        settings.push_back({line, std::move(name), trimmed(text.substr(equals + 1))});
    }
    if (in.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return settings;
}

}  // namespace hub

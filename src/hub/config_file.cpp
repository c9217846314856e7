/*
 * Reads a settings file line by line into name and value pairs, in file order and with repeated
 * names kept. Whether a name is a known option is not checked here.
 */
#include "hub/config_file.h"

#include <fstream>
#include <stdexcept>

namespace hub {
namespace {

// Also strips "\r", so files with Windows line ends read the same.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readConfigFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::vector<std::pair<std::string, std::string>> settings;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first "=" divides: "a=b=c" gives the name "a" and the value "b=c".
        const auto equals = line.find('=');
        std::string name = trimmed(line.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
        // Quotes keep outer spaces that trimming would remove. The size test stops a lone quote
        // from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (equals == std::string::npos || name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) {
            throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                                     ": expected name = value");
        }
        settings.emplace_back(std::move(name), std::move(value));
    }
    return settings;
}

}  // namespace hub

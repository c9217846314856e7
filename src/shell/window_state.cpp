/*
 * Converts the window state to JSON text and back, and loads and stores that text. Reading starts
 * from the defaults and replaces only what the text gives in a valid form, so a partly damaged
 * file still yields a usable state. Writing produces the same keys that the reader looks up.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "format/outside_json.h"
#include "platform/atomic_file.h"

using nlohmann::json;

namespace {

// A whole number that fits an int, or none.
std::optional<int> intField(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    // Read as 64 bits before the range check, so that 3000000000 is refused instead of being
    // narrowed to some other int.
    auto value = it->get<int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

WindowState parseWindowState(const std::string& text) {
    WindowState state;
    json object = format::parseOutsideJson(text);
    if (!object.is_object()) {
        return state;
    }
    auto width = intField(object, "width");
    auto height = intField(object, "height");
    // Width and height count only as a pair. A stored 300 by 700 becomes 420 by 700; a width
    // without a height leaves both defaults.
    if (width && height) {
        state.width = std::max(*width, WindowState::minimumWidth);
        state.height = std::max(*height, WindowState::minimumHeight);
    }
    auto x = intField(object, "x");
    auto y = intField(object, "y");
    // Half a position is dropped. Negative values are kept, as a monitor left of or above the
    // primary one can produce them.
    if (x && y) {
        state.position = WindowPosition{*x, *y};
    }
    auto maximized = object.find("maximized");
    // The type is tested before the value is taken, because get<bool> throws on anything but a
    // boolean.
    state.maximized =
        maximized != object.end() && maximized->is_boolean() && maximized->get<bool>();
    return state;
}

std::string windowStateText(const WindowState& state) {
    json object = {
        {"width", state.width}, {"height", state.height}, {"maximized", state.maximized}};
    // An unknown position leaves both keys out, which the parser reads back as none.
    if (state.position) {
        object["x"] = state.position->x;
        object["y"] = state.position->y;
    }
    return object.dump() + "\n";
}

std::filesystem::path windowStatePath(const std::filesystem::path& settingsFile) {
    return settingsFile.parent_path() / "window.json";
}

WindowState readWindowState(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    return parseWindowState(std::string(std::istreambuf_iterator<char>(in), {}));
}

void writeWindowState(const std::filesystem::path& file, const WindowState& state) {
    try {
        // The mode is octal: read and write for the file's owner only.
        platform::writeFileAtomically(file, windowStateText(state), 0600);
    } catch (const std::exception&) {
        // Best effort: see the header.
    }
}

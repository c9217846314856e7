#pragma once
// The main window's size, position and maximised state, kept in a small JSON
// file beside the settings so the next start opens the window where it was.
// A missing or damaged file gives the first-start defaults; sizes below the
// minimum grow to it.
//
// Thread rules: pure functions apart from the file access; any thread.

#include <filesystem>
#include <optional>
#include <string>

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

struct WindowState {
    static constexpr int defaultWidth = 1060;
    static constexpr int defaultHeight = 740;
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 620;

    int width = defaultWidth;
    int height = defaultHeight;
    // None on first start (the window is centred) and where the desktop does
    // not tell windows where they are (Wayland).
    std::optional<WindowPosition> position;
    bool maximized = false;

    bool operator==(const WindowState&) const = default;
};

WindowState parseWindowState(const std::string& text);
std::string windowStateText(const WindowState& state);

// Where the state lives: beside `settingsFile`, as "window.json".
std::filesystem::path windowStatePath(const std::filesystem::path& settingsFile);

WindowState readWindowState(const std::filesystem::path& file);
// Writes atomically; a failure leaves the old file and is not reported (the
// window then opens as before next time, nothing else is lost).
void writeWindowState(const std::filesystem::path& file, const WindowState& state);

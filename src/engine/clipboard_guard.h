#pragma once
// ClipboardGuard: copies text to the clipboard and makes sure a sensitive
// copy does not stay there: it is cleared after a delay, or at once when the
// vault locks, unless something else has been copied since.
//
// Thread rules: the main thread only. A clear still scheduled when the guard
// is destroyed does nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/alive_guard.h"

namespace platform {
class Clipboard;
class MainQueue;
}  // namespace platform

class ClipboardGuard {
  public:
    // Both services outlive the guard.
    ClipboardGuard(platform::Clipboard& clipboard, platform::MainQueue& queue);
    ClipboardGuard(const ClipboardGuard&) = delete;
    ClipboardGuard& operator=(const ClipboardGuard&) = delete;

    // Writes `text`. A sensitive one is cleared `clearSeconds` from now if it
    // is still the clipboard's content then; below 1 second, or ten years and
    // more, means never.
    void copy(const std::string& text, bool sensitive, int64_t clearSeconds);
    // Clears the last sensitive copy now, if it is still on the clipboard.
    void clearSensitive();

  private:
    platform::Clipboard& clipboard_;
    platform::MainQueue& queue_;
    // Change count of the last sensitive copy, while it may still be on the clipboard.
    std::optional<std::uint64_t> sensitiveCopy_;
    platform::AliveGuard<ClipboardGuard> alive_{*this};
};

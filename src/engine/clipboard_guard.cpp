/*
 * Remembers the clipboard's change count after a sensitive copy and clears later only if the count
 * is still the same. The delayed clear and clearSensitive make this check independently.
 */
#include "engine/clipboard_guard.h"

#include <chrono>

#include "platform/clipboard.h"
#include "platform/main_queue.h"

ClipboardGuard::ClipboardGuard(platform::Clipboard& clipboard, platform::MainQueue& queue)
    : clipboard_(clipboard), queue_(queue) {}

void ClipboardGuard::copy(const std::string& text, bool sensitive, int64_t clearSeconds) {
    clipboard_.write(text);
    sensitiveCopy_.reset();
    if (!sensitive) {
        return;
    }
    const auto count = clipboard_.changeCount();
    sensitiveCopy_ = count;
    // The setting has no upper bound; a delay of ten years or more is "never"
    // and must not overflow the clock.
    constexpr int64_t tenYears = 10LL * 365 * 24 * 3600;
    // No timer is set, but sensitiveCopy_ already is, so clearSensitive can still remove the text.
    if (clearSeconds < 1 || clearSeconds >= tenYears) {
        return;
    }
    // The count is captured by value, so a timer left from an earlier copy compares against its
    // own copy, not a newer one.
    queue_.postAfter(std::chrono::seconds(clearSeconds),
                     alive_.bind([count](ClipboardGuard& guard) {
                         if (guard.clipboard_.changeCount() == count) {
                             guard.clipboard_.clear();
                         }
                     }));
}

void ClipboardGuard::clearSensitive() {
    if (sensitiveCopy_ && clipboard_.changeCount() == *sensitiveCopy_) {
        clipboard_.clear();
    }
    sensitiveCopy_.reset();
}

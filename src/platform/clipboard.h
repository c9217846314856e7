#pragma once
// The system clipboard as the engine needs it: write a text that clipboard
// managers are asked not to keep (it always carries the concealed-content
// markers), clear it, and a counter that changes with every clipboard change
// by anyone, so a delayed clear can tell whether its text is still there.
//
// Thread rules: the main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard with `text`, marked as concealed.
    virtual void write(const std::string& text) = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
    // Changes whenever the clipboard changes, whoever changed it.
    virtual std::uint64_t changeCount() const = 0;
};

// A clipboard in memory: the command line's (its copies stay inside the
// process) and the tests'; `externalCopy` stands for another program.
class MemoryClipboard final : public Clipboard {
  public:
    void write(const std::string& text) override {
        text_ = text;
        concealed_ = true;
        ++count_;
    }
    void clear() override {
        text_.reset();
        concealed_ = false;
        ++count_;
    }
    std::uint64_t changeCount() const override { return count_; }

    void externalCopy(const std::string& text) {
        text_ = text;
        concealed_ = false;
        ++count_;
    }
    const std::optional<std::string>& text() const { return text_; }
    bool concealed() const { return concealed_; }

  private:
    std::optional<std::string> text_;
    bool concealed_ = false;
    std::uint64_t count_ = 0;
};

}  // namespace platform

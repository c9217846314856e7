#pragma once
// The desktop clipboard through GTK 3. Every copy offers the text and the two
// markers clipboard managers read to leave a copy out of their history:
// "x-kde-passwordManagerHint" = "secret" and "org.nspasteboard.ConcealedType"
// = "". The change count follows the clipboard's owner: our own copies and
// clears count when made, every other owner change when GTK reports it.
//
// Thread rules: the GTK main thread only.

#include <cstdint>
#include <string>

#include "platform/clipboard.h"

typedef struct _GtkClipboard GtkClipboard;
typedef union _GdkEvent GdkEvent;

class GtkSystemClipboard final : public platform::Clipboard {
  public:
    // Needs an open display (after gtk_init).
    GtkSystemClipboard();
    ~GtkSystemClipboard() override;
    GtkSystemClipboard(const GtkSystemClipboard&) = delete;
    GtkSystemClipboard& operator=(const GtkSystemClipboard&) = delete;

    void write(const std::string& text) override;
    void clear() override;
    std::uint64_t changeCount() const override { return count_; }

  private:
    static void ownerChanged(GtkClipboard* clipboard, GdkEvent* event, void* self);

    GtkClipboard* clipboard_;
    unsigned long handler_ = 0;
    std::uint64_t count_ = 0;
};

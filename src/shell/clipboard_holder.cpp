/*
 * Keeps a copied text available for pasting by staying alive as the clipboard's owner. The text is
 * read to its end, written to the clipboard and acknowledged on standard output; a GTK main loop
 * then serves paste requests. Two timers share one Holding on the stack and end the loop, either
 * when the change count moves or when the time is up.
 */
#include "shell/clipboard_holder.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/descriptor_io.h"
#include "shell/gtk_system_clipboard.h"
#include "vault/secret_text.h"

namespace {

SecretText readInput() {
    std::string text;
    text.reserve(4096);
    char chunk[512];
    for (;;) {
        const ssize_t n = platform::readSome(STDIN_FILENO, chunk, sizeof chunk);
        // End of input and a read error both end the loop; what arrived before is kept.
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    return SecretText(std::move(text));
}

struct Holding {
    GtkSystemClipboard clipboard;
    std::uint64_t written = 0;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

    bool stillOurs() const { return clipboard.changeCount() == written; }
};

}  // namespace

int holdClipboard(int64_t seconds) {
    SecretText text = readInput();
    Holding holding;
    holding.clipboard.write(text.text());
    // Read after the write, which itself raises the count: a new clipboard goes from 0 to 1, so 1
    // is recorded, and a later foreign copy makes it 2.
    holding.written = holding.clipboard.changeCount();
    gdk_display_sync(gdk_display_get_default());

    // The caller waits for this line only; then nothing ties us to it.
    std::puts("copied");
    // Output to a pipe is buffered, so the line must be flushed before the descriptor is pointed
    // at /dev/null.
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);

    // Another program's copy ends the holding.
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Holding*>(data);
            if (self->stillOurs()) {
                return G_SOURCE_CONTINUE;
            }
            g_main_loop_quit(self->loop);
            return G_SOURCE_REMOVE;
        },
        &holding);
    if (seconds > 0) {
        g_timeout_add_seconds(
            static_cast<guint>(seconds),
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Holding*>(data);
                // The poll above may lag by half a second, so ownership is tested again before
                // clearing; another program's copy is left alone.
                if (self->stillOurs()) {
                    self->clipboard.clear();
                    gdk_display_sync(gdk_display_get_default());
                }
                g_main_loop_quit(self->loop);
                return G_SOURCE_REMOVE;
            },
            &holding);
    }
    g_main_loop_run(holding.loop);
    g_main_loop_unref(holding.loop);
    return 0;
}

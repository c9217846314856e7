/*
 * Offers a text on the desktop clipboard and counts ownership changes. A write registers targets
 * and a heap copy of the text with GTK; nothing is transferred until another program asks, when
 * provide answers for the requested target. GTK calls release once the offer is replaced or
 * cleared. Callers compare change counts to learn whether their copy is still the current one.
 */
#include "shell/gtk_system_clipboard.h"

#include <gtk/gtk.h>

#include "vault/secret_text.h"

namespace {

constexpr char kdeHint[] = "x-kde-passwordManagerHint";
constexpr char concealed[] = "org.nspasteboard.ConcealedType";

// The copied text is a SecretText owned by GTK's clipboard until another
// owner takes over.

void provide(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    auto* offer = static_cast<SecretText*>(data);
    GdkAtom target = gtk_selection_data_get_target(selection);
    if (target == gdk_atom_intern_static_string(kdeHint)) {
        static const guchar secret[] = "secret";
        gtk_selection_data_set(selection, target, 8, secret, 6);
    } else if (target == gdk_atom_intern_static_string(concealed)) {
        // Length zero is a valid empty answer; GTK marks a failed one with a negative length.
        gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(""), 0);
    } else {
        // GTK converts the UTF-8 text to whichever text target was requested.
        gtk_selection_data_set_text(selection, offer->text().data(),
                                    static_cast<gint>(offer->text().size()));
    }
}

void release(GtkClipboard*, gpointer data) {
    delete static_cast<SecretText*>(data);
}

}  // namespace

GtkSystemClipboard::GtkSystemClipboard() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
    handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(ownerChanged), this);
}

GtkSystemClipboard::~GtkSystemClipboard() {
    // The clipboard object belongs to GTK and outlives this one, so a handler left connected would
    // be called with a dangling pointer.
    g_signal_handler_disconnect(clipboard_, handler_);
}

void GtkSystemClipboard::ownerChanged(GtkClipboard*, GdkEvent* event, void* self) {
    // A window of ours as the new owner is our own write, already counted;
    // another program's window is "foreign", and no owner is an emptied clipboard.
    GdkWindow* owner = event->owner_change.owner;
    if (owner == nullptr || gdk_window_get_window_type(owner) == GDK_WINDOW_FOREIGN) {
        ++static_cast<GtkSystemClipboard*>(self)->count_;
    }
}

void GtkSystemClipboard::write(const std::string& text) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    // Registers the whole family of text formats, so older programs that do not ask for UTF-8 can
    // paste too.
    gtk_target_list_add_text_targets(list, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kdeHint), 0, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string(concealed), 0, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    // Pastes come after this call has returned, so the offer needs its own copy of the text.
    auto* offer = new SecretText(std::string(text));
    // When GTK refuses the data it ignores both callbacks, so release will not run and the offer
    // is freed here.
    if (!gtk_clipboard_set_with_data(clipboard_, targets, count, provide, release, offer)) {
        delete offer;
    }
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    ++count_;
}

void GtkSystemClipboard::clear() {
    gtk_clipboard_clear(clipboard_);
    ++count_;
}

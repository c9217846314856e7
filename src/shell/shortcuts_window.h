#pragma once
// The keyboard-shortcuts window: every shortcut of the app and of the page,
// in groups, as the desktop shows them.
//
// Thread rules: the GTK main thread only.

typedef struct _GtkWindow GtkWindow;

// Shows the window over `parent`, or brings the one already open forward.
void showShortcutsWindow(GtkWindow* parent);

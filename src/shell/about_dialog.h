#pragma once
// The "About Vault" dialog: name, version, what the app is, its licence.
//
// Thread rules: the GTK main thread only.

typedef struct _GtkWindow GtkWindow;

// Shows the dialog over `parent` (one at a time).
void showAboutDialog(GtkWindow* parent);

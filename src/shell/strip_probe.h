#pragma once
// For tests only (the automation mode): where the drag strip and its
// buttons lie, kept as the state of the application action "strip-layout",
// which a test reads over the session bus. The state is JSON text: "page" is
// the page's top-left corner on the screen; "strip" and each of "buttons"
// (by name: "menu", "close", "minimize", "maximize") are [x, y, width,
// height] in the page's coordinates.
//
// Thread rules: the GTK main thread only.

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;

// Adds the action and keeps its state up to date as the window moves and
// the strip is laid out.
void exposeStripLayout(GtkApplication* app, GtkWidget* window, GtkWidget* strip, GtkWidget* page);

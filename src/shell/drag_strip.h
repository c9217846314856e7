#pragma once
// The 28-pixel strip along the top of the window, laid over the page: it
// drags the window (a double click maximises or restores it) and carries the
// menu button and the window buttons, in the desktop's own layout and theme,
// so the window without a title bar stays movable, closable and minimisable.
//
// Thread rules: the GTK main thread only.

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GMenuModel GMenuModel;

inline constexpr int dragStripHeight = 28;

// A new floating widget for the top of `window`'s content.
GtkWidget* makeDragStrip(GtkWindow* window, GMenuModel* menu);

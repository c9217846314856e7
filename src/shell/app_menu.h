#pragma once
// The application's menu: its actions with their Russian titles and Ctrl
// accelerators, offered from the menu button on the drag strip. The edit
// actions act on the web view through WebKit's editing commands.
//
// Thread rules: the GTK main thread only.

#include <functional>

typedef struct _GtkApplication GtkApplication;
typedef struct _GMenuModel GMenuModel;

struct MenuActions {
    std::function<void()> hide;
    std::function<void()> quit;
    std::function<void()> minimize;
    std::function<void()> close;
    // Takes a WebKit editing command name: "Undo", "Cut", "Copy", "Paste", "SelectAll".
    std::function<void(const char* command)> edit;
};

// Adds the actions and accelerators to `app` (which keeps `actions` alive)
// and returns the menu for them; the caller owns the returned reference.
GMenuModel* installAppMenu(GtkApplication* app, MenuActions actions);

#pragma once
// The primary menu on the drag strip: its actions with their Russian titles
// and the shortcuts shown beside them.
//
// Keys belong to the page: only what the page cannot do itself (quit, close
// the window, open the shortcuts window) has a GTK-level accelerator, which
// GTK would otherwise run ahead of the page. The items the page owns (lock,
// new item, settings) show the page's own shortcut and, when chosen, are
// handed to the page as commands; they are on only while the vault is open.
//
// Thread rules: the GTK main thread only.

#include <functional>

typedef struct _GtkApplication GtkApplication;
typedef struct _GMenuModel GMenuModel;

struct MenuActions {
    // Hands one of the page's commands to the page: "lock", "new", "settings".
    std::function<void(const char* command)> page;
    std::function<void()> shortcuts;
    std::function<void()> about;
    std::function<void()> close;
    std::function<void()> quit;
};

// Adds the actions and accelerators to `app` (which keeps `actions` alive)
// and returns the menu for them; the caller owns the returned reference.
GMenuModel* installAppMenu(GtkApplication* app, MenuActions actions);

// Turns the page's items on while the vault is open, off otherwise.
void setVaultOpen(GtkApplication* app, bool open);

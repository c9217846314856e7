/*
 * Builds the menu and its actions from one table, so that titles, accelerators and behaviour stay
 * in step. installAppMenu walks the table, registers each action on the application and collects
 * the items into sections. When an action fires, activate finds its table row through the
 * Activation attached to the signal and calls the matching function in the MenuActions stored on
 * the application.
 */
#include "shell/app_menu.h"

#include <gtk/gtk.h>

#include <array>
#include <string>

namespace {

struct Entry {
    const char* action;  // in the "app." namespace
    const char* title;
    const char* accel;
    const char* editCommand;  // for the edit actions, else null
};

// In menu order; an empty action starts a new section.
constexpr std::array<Entry, 12> kEntries = {{
    {"hide", "Скрыть Vault", "<Control>h", nullptr},
    {"quit", "Завершить Vault", "<Control>q", nullptr},
    {"", nullptr, nullptr, nullptr},
    {"undo", "Отменить", "<Control>z", "Undo"},
    {"cut", "Вырезать", "<Control>x", "Cut"},
    {"copy", "Копировать", "<Control>c", "Copy"},
    {"paste", "Вставить", "<Control>v", "Paste"},
    {"select-all", "Выбрать всё", "<Control>a", "SelectAll"},
    {"", nullptr, nullptr, nullptr},
    {"minimize", "Свернуть", "<Control>m", nullptr},
    {"close", "Закрыть", "<Control>w", nullptr},
    {"", nullptr, nullptr, nullptr},
}};

// Both pointers are borrowed: the application's data owns the actions, and the entry lies in the
// static table.
struct Activation {
    MenuActions* actions;
    const Entry* entry;
};

void activate(GSimpleAction*, GVariant*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    const MenuActions& actions = *activation->actions;
    const std::string name = activation->entry->action;
    // Rows with an editing command share one callback, so a new edit action needs only a table
    // row; other actions need a branch below.
    if (activation->entry->editCommand) {
        actions.edit(activation->entry->editCommand);
    } else if (name == "hide") {
        actions.hide();
    } else if (name == "quit") {
        actions.quit();
    } else if (name == "minimize") {
        actions.minimize();
    } else if (name == "close") {
        actions.close();
    }
}

}  // namespace

GMenuModel* installAppMenu(GtkApplication* app, MenuActions actions) {
    // On the heap, because the handlers keep this address long after the function returns.
    auto* kept = new MenuActions(std::move(actions));
    g_object_set_data_full(
        G_OBJECT(app), "vault-menu-actions", kept,
        +[](gpointer data) { delete static_cast<MenuActions*>(data); });

    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    for (const Entry& entry : kEntries) {
        // Closes the section built so far: hide and quit form the first, the five edit actions the
        // second, minimize and close the third. The table must end with an empty row, or its last
        // section would never be appended.
        if (!*entry.action) {
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
            continue;
        }
        GSimpleAction* action = g_simple_action_new(entry.action, nullptr);
        auto* activation = new Activation{kept, &entry};
        // The signal connection owns the Activation and deletes it when the handler goes away.
        g_signal_connect_data(
            action, "activate", G_CALLBACK(activate), activation,
            +[](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
            GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);

        std::string detailed = std::string("app.") + entry.action;
        const char* accels[] = {entry.accel, nullptr};
        gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
        GMenuItem* item = g_menu_item_new(entry.title, detailed.c_str());
        // The accelerator call above binds the key; this attribute only carries it in the menu
        // model.
        g_menu_item_set_attribute(item, "accel", "s", entry.accel);
        g_menu_append_item(section, item);
        g_object_unref(item);
    }
    // The empty section started after the last separator row.
    g_object_unref(section);
    return G_MENU_MODEL(menu);
}

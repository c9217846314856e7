/*
 * Builds the application's actions, shortcuts and menu from one table of commands. Choosing an
 * item activates its "app." action, whose handler either passes a command name to the page or
 * calls one of the MenuActions functions. The page's actions start disabled and are switched by
 * setVaultOpen, which looks them up by name and so needs installAppMenu to have run on the same
 * application.
 */
#include "shell/app_menu.h"

#include <gtk/gtk.h>

#include <string>

namespace {

// One of the app's commands: its action, its menu item and its shortcut.
struct Command {
    const char* action;  // in the "app." namespace
    const char* title;   // none: a shortcut only, not in the menu
    const char* accel;   // none: no shortcut
    int section;
    // The page's items: the page answers their keys itself.
    const char* pageCommand;
    // Ours: GTK runs them on their accelerator.
    std::function<void()> MenuActions::*run;
};

// Rows of one section must stand together, because the menu starts a new section whenever the
// number changes. Each row sets either the page command or the member to run, which the handler
// relies on. The table is static, so handlers can keep pointers into it.
constexpr Command commands[] = {
    {"lock", "Заблокировать", "<Control>l", 0, "lock", nullptr},
    {"new-item", "Новая запись", "<Control>n", 0, "new", nullptr},
    {"settings", "Настройки", "<Control>comma", 1, "settings", nullptr},
    {"shortcuts", "Комбинации клавиш", "<Control>question", 1, nullptr, &MenuActions::shortcuts},
    {"about", "О приложении Vault", nullptr, 1, nullptr, &MenuActions::about},
    {"quit", "Завершить Vault", "<Control>q", 2, nullptr, &MenuActions::quit},
    {"close", nullptr, "<Control>w", 2, nullptr, &MenuActions::close},
};

struct Activation {
    MenuActions* actions;
    const Command* command;
};

void activate(GSimpleAction*, GVariant*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    const Command& command = *activation->command;
    if (command.pageCommand) {
        activation->actions->page(command.pageCommand);
    } else {
        (activation->actions->*command.run)();
    }
}

}  // namespace

GMenuModel* installAppMenu(GtkApplication* app, MenuActions actions) {
    auto* kept = new MenuActions(std::move(actions));
    // Ties the copy to the application: GObject deletes it with the application, or when other
    // data is set under the same key. The handlers hold plain pointers to it.
    g_object_set_data_full(
        G_OBJECT(app), "vault-menu-actions", kept,
        +[](gpointer data) { delete static_cast<MenuActions*>(data); });

    GMenu* menu = g_menu_new();
    GMenu* section = nullptr;
    int sectionNumber = -1;
    for (const Command& command : commands) {
        GSimpleAction* action = g_simple_action_new(command.action, nullptr);
        auto* activation = new Activation{kept, &command};
        // Each handler owns its Activation; the notify function deletes it when the signal
        // connection goes away.
        g_signal_connect_data(
            action, "activate", G_CALLBACK(activate), activation,
            +[](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
            GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        // The action map holds its own reference from here on.
        g_object_unref(action);

        const std::string detailed = std::string("app.") + command.action;
        // A page item gets no accelerator here, or GTK would take the key before the page sees it.
        if (command.accel && !command.pageCommand) {
            const char* accels[] = {command.accel, nullptr};
            gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
        }
        // By now the action and accelerator are registered, so "close" works from the keyboard
        // without a menu item.
        if (!command.title) {
            continue;
        }
        // Starting from -1, the first row opens section 0, "settings" opens section 1 and "quit"
        // section 2.
        if (command.section != sectionNumber) {
            section = g_menu_new();
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);  // the menu keeps it
            sectionNumber = command.section;
        }
        GMenuItem* item = g_menu_item_new(command.title, detailed.c_str());
        if (command.accel) {
            // Shown beside the title; for the page's items, only shown.
            g_menu_item_set_attribute(item, "accel", "s", command.accel);
        }
        g_menu_append_item(section, item);
        g_object_unref(item);
    }
    // Must follow the loop, since it looks up the actions added there.
    setVaultOpen(app, false);
    return G_MENU_MODEL(menu);
}

void setVaultOpen(GtkApplication* app, bool open) {
    for (const Command& command : commands) {
        // The application's own commands, such as quit and about, stay enabled whether or not the
        // vault is open.
        if (!command.pageCommand) {
            continue;
        }
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), command.action);
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), open);
    }
}

/*
 * Shows a window that lists the app's key combinations, built from the table below. The table is
 * for display only: a change here binds no key. showShortcutsWindow() keeps the open window's
 * pointer on the parent, so that a parent has at most one such window, and build() makes a new one
 * when none is open.
 */
#include "shell/shortcuts_window.h"

#include <gtk/gtk.h>

namespace {

// Holds pointers to string literals, so nothing has to be freed.
struct Shortcut {
    // For example, "Up Down" shows two keys under one title, while "<ctrl>w" is one combination.
    const char* accel;  // GtkShortcutsShortcut's form: several keys apart by spaces
    const char* title;
};

// One titled block of the window. The same accelerator may stand in several groups, as Escape and
// Ctrl+C do, because its meaning depends on where the user is.
struct Group {
    const char* title;
    std::initializer_list<Shortcut> shortcuts;
};

// The page answers all but the first group's keys; keep this list in step
// with its key handling.
const Group shortcutGroups[] = {
    {"Приложение",
     {
         {"<ctrl>question", "Комбинации клавиш"},
         {"<ctrl>w", "Закрыть окно"},
         {"<ctrl>q", "Завершить Vault"},
     }},
    {"Хранилище",
     {
         {"<ctrl>l", "Заблокировать"},
         {"<ctrl>n", "Новая запись"},
         {"<ctrl>comma", "Настройки"},
         {"<ctrl>f", "Поиск"},
     }},
    {"Список записей",
     {
         {"Up Down", "Предыдущая или следующая запись"},
         {"Page_Up Page_Down", "На страницу вверх или вниз"},
         {"Home End", "Первая или последняя запись"},
         {"Return", "Открыть запись"},
         {"<ctrl>c", "Скопировать пароль или код"},
         {"Delete", "Удалить запись"},
         {"Escape", "Очистить поиск, вернуться к списку"},
     }},
    {"Правка",
     {
         {"<ctrl>z", "Отменить"},
         {"<ctrl>x", "Вырезать"},
         {"<ctrl>c", "Копировать"},
         {"<ctrl>v", "Вставить"},
         {"<ctrl>a", "Выделить всё"},
         {"Escape", "Отменить изменение записи"},
     }},
};

// The key for the pointer stored on the parent; the lookup, the store and the clearing must use
// the same one.
constexpr char windowDataKey[] = "vault-shortcuts-window";

// Nests the widgets as GTK expects: window, section, groups, shortcuts. Presenting the window
// shows only the window itself, so each child is made visible here.
GtkWidget* build(GtkWindow* parent) {
    GtkWidget* window =
        GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for", parent,
                                "title", "Комбинации клавиш", nullptr));
    // Its own title would speak the desktop's language, not the app's; one
    // section needs no section switcher in its place either.
    GtkWidget* title = gtk_label_new("Комбинации клавиш");
    // The style class gives the label the look of an ordinary header bar title.
    gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
    gtk_widget_show(title);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(gtk_window_get_titlebar(GTK_WINDOW(window))),
                                    title);
    // Tall enough for every group on one page.
    GtkWidget* section =
        GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "vault", "max-height",
                                16, "visible", TRUE, nullptr));
    for (const Group& group : shortcutGroups) {
        GtkWidget* box = GTK_WIDGET(
            g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", group.title, "visible", TRUE, nullptr));
        for (const Shortcut& shortcut : group.shortcuts) {
            gtk_container_add(
                GTK_CONTAINER(box),
                GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "accelerator", shortcut.accel,
                                        "title", shortcut.title, "visible", TRUE, nullptr)));
        }
        gtk_container_add(GTK_CONTAINER(section), box);
    }
    gtk_container_add(GTK_CONTAINER(window), section);
    return window;
}

}  // namespace

// The first call builds the window and later calls raise the same one, until it is destroyed.
void showShortcutsWindow(GtkWindow* parent) {
    auto* open = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(parent), windowDataKey));
    if (!open) {
        open = build(parent);
        // Stored without a reference or a destroy callback, so the pointer must be cleared when
        // the window is destroyed, or the next call would present a dead widget.
        g_object_set_data(G_OBJECT(parent), windowDataKey, open);
        // Closing destroys it; the next request builds it again.
        g_signal_connect(open, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer owner) {
                             g_object_set_data(G_OBJECT(owner), windowDataKey, nullptr);
                         }),
                         parent);
    }
    // Reached for a new and an existing window alike: it shows the first and brings the second to
    // the front.
    gtk_window_present(GTK_WINDOW(open));
}

/*
 * Builds the window around the page and keeps its geometry across runs. The constructor assembles
 * the widgets, applies the stored state and then connects the handlers; configure and window-state
 * events keep state_ current from there on. Saving writes state_ rather than querying the window,
 * so it also works once the window is hidden. Closing goes through hide, which saves, before the
 * owner's callback runs.
 */
#include "shell/main_window.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/drag_strip.h"

namespace {

// Tests only the window's top-left corner. The right and bottom edges are exclusive: on a work
// area from 0 with width 1920, x = 1919 counts as inside and 1920 does not.
bool onSomeMonitor(GtkWindow* window, const WindowPosition& position) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        if (position.x >= area.x && position.y >= area.y && position.x < area.x + area.width &&
            position.y < area.y + area.height) {
            return true;
        }
    }
    return false;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, GtkWidget* page, GMenuModel* menu,
                       std::filesystem::path stateFile, std::function<void()> closed)
    : window_(gtk_application_window_new(app)),
      stateFile_(std::move(stateFile)),
      closed_(std::move(closed)) {
    // A reference of our own keeps the pointer valid until the destructor, even if GTK destroys
    // the window first.
    g_object_ref(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    // Must precede makeDragStrip, which copies the window's title into its label.
    gtk_window_set_title(window, "Vault");
    // An empty title bar that is never shown: the page gets the whole window.
    gtk_window_set_titlebar(window, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    GtkWidget* overlay = gtk_overlay_new();
    // The minimum size of what the window shows, so client-side borders come on top.
    gtk_widget_set_size_request(overlay, WindowState::minimumWidth, WindowState::minimumHeight);
    gtk_container_add(GTK_CONTAINER(overlay), page);
    strip_ = makeDragStrip(window, menu);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip_);
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    // The strip has already shown itself; the window stays hidden until present.
    gtk_widget_show(page);
    gtk_widget_show(overlay);

    gchar* theme = nullptr;
    // Read before setDark first overwrites this setting, so the desktop's own choice stays known.
    g_object_get(gtk_widget_get_settings(window_), "gtk-theme-name", &theme, nullptr);
    desktopTheme_ = theme ? theme : "";
    g_free(theme);

    restore();
    g_signal_connect(window_, "delete-event", G_CALLBACK(deleted), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(configured), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(stateChanged), this);
}

MainWindow::~MainWindow() {
    // Handlers go first, so that no event raised by the destruction reaches this half-destroyed
    // object. Nothing is saved here; call saveState beforehand.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

GtkWindow* MainWindow::window() const {
    return GTK_WINDOW(window_);
}

void MainWindow::restore() {
    state_ = readWindowState(stateFile_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_default_size(window, state_.width, state_.height);
    // A monitor may have been unplugged since the last run; the window is then centred instead of
    // opening out of reach.
    if (state_.position && onSomeMonitor(window, *state_.position)) {
        gtk_window_move(window, state_.position->x, state_.position->y);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (state_.maximized) {
        gtk_window_maximize(window);
    }
}

void MainWindow::present() {
    gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::hide() {
    saveState();
    gtk_widget_hide(window_);
}

void MainWindow::close() {
    hide();
    closed_();
}

void MainWindow::setDark(bool dark) {
    GtkSettings* settings = gtk_widget_get_settings(window_);
    // A desktop theme dark by name ("Adwaita-dark") ignores the preference:
    // the light appearance takes its light variant.
    std::string theme = desktopTheme_;
    // "Adwaita-dark" has 12 characters and loses 5, leaving "Adwaita". The cut is made on a copy,
    // so a later switch to dark gets the full name back.
    if (!dark && theme.ends_with("-dark")) {
        theme.resize(theme.size() - 5);
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, "gtk-theme-name",
                 theme.c_str(), nullptr);
}

void MainWindow::saveState() {
    writeWindowState(stateFile_, state_);
}

int MainWindow::deleted(GtkWidget*, GdkEvent*, void* self) {
    static_cast<MainWindow*>(self)->close();
    // TRUE stops GTK's default handling, which would destroy the window; it has to survive to be
    // presented again.
    return TRUE;
}

int MainWindow::configured(GtkWidget* widget, GdkEvent*, void* self) {
    auto& main = *static_cast<MainWindow*>(self);
    // The maximised size is the desktop's; keep the size to restore to.
    if (!main.state_.maximized && gtk_widget_get_visible(widget)) {
        gtk_window_get_size(GTK_WINDOW(widget), &main.state_.width, &main.state_.height);
        WindowPosition position;
        gtk_window_get_position(GTK_WINDOW(widget), &position.x, &position.y);
        main.state_.position = position;
    }
    // FALSE lets GTK go on to handle the event, which it needs for its own layout.
    return FALSE;
}

int MainWindow::stateChanged(GtkWidget*, GdkEvent* event, void* self) {
    auto& main = *static_cast<MainWindow*>(self);
    // The event carries the complete new state, so this one bit covers both maximising and
    // restoring. The configure handler relies on it to leave the restore size alone.
    main.state_.maximized =
        (event->window_state.new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

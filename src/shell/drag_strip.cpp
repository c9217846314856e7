#include "shell/drag_strip.h"

#include <gtk/gtk.h>

namespace {

// Transparent, and small enough that the buttons (22 px, a border of 1 px
// and a margin of 2 px on each side) fit the strip's height.
constexpr char stripStyle[] =
    "headerbar.vault-strip { background: none; border: none; box-shadow: none;"
    "  min-height: 28px; padding: 0 4px; margin: 0; }"
    "headerbar.vault-strip button { min-height: 22px; min-width: 22px; padding: 0;"
    "  margin: 2px 1px; }";

gboolean pressed(GtkWidget* strip, GdkEventButton* event, gpointer) {
    // FALSE lets other handlers see the press; TRUE below ends its handling.
    if (event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
    // GTK sends a double click as ordinary presses followed by this event, so the window is
    // toggled once per double click.
    if (event->type == GDK_2BUTTON_PRESS) {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
        return TRUE;
    }
    if (event->type == GDK_BUTTON_PRESS) {
        // The window manager carries on the drag from here, which is why it needs the button, root
        // coordinates and time of the original press.
        gtk_window_begin_move_drag(window, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

GtkWidget* makeDragStrip(GtkWindow* window, GMenuModel* menu) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, stripStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_window_get_screen(window),
                                              GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GtkWidget* bar = gtk_header_bar_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "vault-strip");
    // The window buttons, as the desktop's decoration layout places them.
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    GtkWidget* title = gtk_label_new(gtk_window_get_title(window));
    gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), title);

    GtkWidget* button = gtk_menu_button_new();
    // A menu, not a popover: GTK 3's popovers leave the shortcuts out.
    gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(button), FALSE);
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), menu);
    gtk_button_set_image(GTK_BUTTON(button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU));
    gtk_widget_set_tooltip_text(button, "Меню");
    // Flat like the window buttons and the page's own header buttons beside it.
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), button);

    // The event box takes the clicks the buttons leave: on the bar's empty space.
    GtkWidget* strip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_container_add(GTK_CONTAINER(strip), bar);
    gtk_widget_set_size_request(strip, -1, dragStripHeight);
    gtk_widget_set_valign(strip, GTK_ALIGN_START);
    gtk_widget_set_halign(strip, GTK_ALIGN_FILL);
    g_signal_connect(strip, "button-press-event", G_CALLBACK(pressed), nullptr);
    gtk_widget_show_all(strip);
    return strip;
}

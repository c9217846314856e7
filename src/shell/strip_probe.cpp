/*
 * Publishes the layout of the drag strip as JSON text in the state of an application action.
 * exposeStripLayout registers the action and connects the strip's and the window's signals; each
 * signal asks updateSoon for an idle callback, which measures the widgets through describe and
 * stores the result. One Probe, owned by the action, carries the widgets and the id of the queued
 * callback through these steps.
 */
#include "shell/strip_probe.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

// GTK leaves x and y untouched when the two widgets share no common ancestor or are not realized,
// so the corner then reads 0, 0.
nlohmann::json rectangleIn(GtkWidget* widget, GtkWidget* page) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, page, 0, 0, &x, &y);
    return {x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

// The buttons inside the header bar, the window buttons GTK adds included.
void collectButtons(GtkWidget* widget, GtkWidget* page, nlohmann::json& found) {
    // An unmapped button gets no entry, so a missing name in the JSON means the button is not
    // shown.
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget)) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        const char* name = GTK_IS_MENU_BUTTON(widget) ? "menu" : nullptr;
        for (const char* kind : {"close", "minimize", "maximize"}) {
            if (gtk_style_context_has_class(style, kind)) {
                name = kind;
            }
        }
        if (name) {
            found[name] = rectangleIn(widget, page);
        }
        // The walk ends at a button, named or not: whatever lies inside it is not searched.
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        std::pair<GtkWidget*, nlohmann::json*> walk(page, &found);
        // forall also visits a container's internal children, which foreach would skip, and it
        // returns only after the last callback, so the pair can live on the stack.
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                auto* walk = static_cast<std::pair<GtkWidget*, nlohmann::json*>*>(data);
                collectButtons(child, walk->first, *walk->second);
            },
            &walk);
    }
}

// The page's top-left corner on the screen, and where the strip and its
// buttons lie in the page.
std::string describe(GtkWidget* strip, GtkWidget* page) {
    int x = 0, y = 0;
    // Before the page is realized it has no GdkWindow, and the corner stays 0, 0.
    if (GdkWindow* window = gtk_widget_get_window(page)) {
        gdk_window_get_origin(window, &x, &y);
        GtkAllocation box;
        gtk_widget_get_allocation(page, &box);
        // A widget without its own GdkWindow reports the one it draws into, so its offset there
        // must be added: an origin of 100, 50 and an allocation at 0, 40 give 100, 90.
        if (!gtk_widget_get_has_window(page)) {
            x += box.x;
            y += box.y;
        }
    }
    nlohmann::json buttons = nlohmann::json::object();
    collectButtons(strip, page, buttons);
    return nlohmann::json{
        {"page", {x, y}}, {"strip", rectangleIn(strip, page)}, {"buttons", buttons}}
        .dump();
}

// `pending` is the GLib source id of the queued update; 0 means none, since GLib never hands out
// that id.
struct Probe {
    GSimpleAction* action;
    GtkWidget* strip;
    GtkWidget* page;
    unsigned pending = 0;
};

// After the layout has settled: the children are placed once the strip's
// own allocation has been handled.
void updateSoon(Probe& probe) {
    // A burst of signals shares one queued update, which measures whatever layout holds when it
    // runs.
    if (probe.pending) {
        return;
    }
    probe.pending = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto& probe = *static_cast<Probe*>(data);
            // Cleared because returning G_SOURCE_REMOVE ends the source: an id left here would
            // block every later update.
            probe.pending = 0;
            const std::string layout = describe(probe.strip, probe.page);
            g_simple_action_set_state(probe.action, g_variant_new_string(layout.c_str()));
            return G_SOURCE_REMOVE;
        },
        &probe);
}

}  // namespace

void exposeStripLayout(GtkApplication* app, GtkWidget* window, GtkWidget* strip, GtkWidget* page) {
    GSimpleAction* action =
        g_simple_action_new_stateful("strip-layout", nullptr, g_variant_new_string("{}"));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    // The probe lives as long as the action, which the app keeps to its end.
    auto* probe = new Probe{action, strip, page};
    g_object_set_data_full(
        G_OBJECT(action), "vault-probe", probe, +[](gpointer data) {
            auto* probe = static_cast<Probe*>(data);
            // The queued callback holds a bare pointer to the probe, so it must be removed before
            // the probe is freed.
            if (probe->pending) {
                g_source_remove(probe->pending);
            }
            delete probe;
        });
    // The action map holds its own reference, so dropping this one leaves the app as the owner.
    g_object_unref(action);
    // Returning FALSE lets the window's other handlers still see the event.
    auto changed = +[](GtkWidget*, gpointer, gpointer data) -> gboolean {
        updateSoon(*static_cast<Probe*>(data));
        return FALSE;
    };
    g_signal_connect(strip, "size-allocate", G_CALLBACK(changed), probe);
    g_signal_connect(window, "configure-event", G_CALLBACK(changed), probe);
    g_signal_connect(window, "map-event", G_CALLBACK(changed), probe);
}

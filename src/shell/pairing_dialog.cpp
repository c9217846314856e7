/*
 * Builds a modeless GTK question and returns at once; the choice arrives later through the
 * response signal, whose closure owns the callback until the dialog is gone.
 */
#include "shell/pairing_dialog.h"

#include <gtk/gtk.h>

void askToPairBrowser(GtkWindow* parent, const std::string& browser, const std::string& code,
                      std::function<void(bool allowed)> answer) {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "Связать %s с Vault?", browser.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Связать браузер");
    // Escapes the code before it goes into the markup: a&b becomes a&amp;b. The result is then
    // passed through "%s", so a percent sign in it is not read as a format.
    char* details = g_markup_printf_escaped(
        "Браузер сможет показывать ваши логины для открытого сайта и заполнять их по вашей "
        "команде. Связывайте, только если расширение Vault в браузере показывает тот же код:\n\n"
        "<span size=\"xx-large\" weight=\"bold\">%s</span>",
        code.c_str());
    gtk_message_dialog_format_secondary_markup(GTK_MESSAGE_DIALOG(dialog), "%s", details);
    g_free(details);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Отклонить", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Связать", GTK_RESPONSE_ACCEPT);
    // A bare Enter (or Escape) refuses: pairing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);

    // Moved to the heap because the choice comes after this function has returned. The closure's
    // destroy callback deletes it.
    auto* held = new std::function<void(bool)>(std::move(answer));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto& done = *static_cast<std::function<void(bool)>*>(data);
            if (done) {
                // Emptied before the call, so a second response, even one raised during the call,
                // cannot answer again.
                auto call = std::move(done);
                done = nullptr;
                // Only the accept button gives true. Closing the window sends a different response
                // and so counts as a refusal.
                call(response == GTK_RESPONSE_ACCEPT);
            }
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        held,
        +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

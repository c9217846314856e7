#include "shell/about_dialog.h"

#include <gtk/gtk.h>

void showAboutDialog(GtkWindow* parent) {
    // GTK keeps one dialog per parent and presents it again.
    gtk_show_about_dialog(parent, "program-name", "Vault", "version", VAULT_VERSION,
                          "logo-icon-name", "org.vaultapp.Vault", "comments",
                          "Пароли, заметки и одноразовые коды в одном зашифрованном хранилище",
                          "license-type", GTK_LICENSE_CUSTOM, "license",
                          "Авторы Vault ещё не выбрали лицензию.", "wrap-license", TRUE, "title",
                          "О приложении Vault", nullptr);
}

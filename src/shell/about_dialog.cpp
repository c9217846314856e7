#include "shell/about_dialog.h"

#include <gtk/gtk.h>

namespace {

constexpr char iconName[] = "org.vaultapp.Vault";

}  // namespace

void showAboutDialog(GtkWindow* parent) {
    // Installed, the app's icon is in the desktop's theme; from a build
    // folder it is not, and the desktop's own password icon stands in.
    const char* icon = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), iconName)
                           ? iconName
                           : "dialog-password";
    // GTK keeps one dialog per parent and presents it again.
    gtk_show_about_dialog(
        parent, "program-name", "Vault", "version", VAULT_VERSION, "logo-icon-name", icon,
        "comments", "Пароли, заметки и одноразовые коды в одном зашифрованном хранилище",
        "license-type", GTK_LICENSE_CUSTOM, "license", "Авторы Vault ещё не выбрали лицензию.",
        "wrap-license", TRUE, "title", "О приложении Vault", nullptr);
}

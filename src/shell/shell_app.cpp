#include "shell/shell_app.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/push.h"
#include "browser/browser_connection.h"
#include "browser/socket_path.h"
#include "engine/linux_engine.h"
#include "platform/paths.h"
#include "shell/about_dialog.h"
#include "shell/app_menu.h"
#include "shell/file_dialogs.h"
#include "shell/gtk_system_clipboard.h"
#include "shell/main_window.h"
#include "shell/page_downloads.h"
#include "shell/page_view.h"
#include "shell/pairing_dialog.h"
#include "shell/shortcuts_window.h"
#include "shell/strip_probe.h"
#include "vault/vault_error.h"

ShellApp::ShellApp(LaunchOptions options)
    : options_(std::move(options)),
      app_(gtk_application_new(applicationId, G_APPLICATION_DEFAULT_FLAGS)) {
    g_signal_connect(app_, "activate", G_CALLBACK(activated), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(shutdown), this);
}

ShellApp::~ShellApp() {
    g_object_unref(app_);
}

int ShellApp::run(const char* program) {
    // Options are read by main; GApplication sees none of them.
    char* argv[] = {const_cast<char*>(program), nullptr};
    // Only the program name is passed on: GApplication would reject "--inspect" as an unknown
    // option and exit without activating.
    return g_application_run(G_APPLICATION(app_), 1, argv);
}

void ShellApp::activated(GApplication*, void* self) {
    auto& shell = *static_cast<ShellApp*>(self);
    if (!shell.launched_ && !shell.launch()) {
        return;
    }
    shell.window_->present();
}

bool ShellApp::launch() {
    launched_ = true;
    clipboard_ = std::make_unique<GtkSystemClipboard>();
    // The page starts loading first: its web process starts while the engine
    // reads the vault and the window is built. Its messages wait for the
    // main loop, which runs once all of it is in place.
    auto webRoot = options_.webFolder.value_or(platform::resourcesFolder() / "web");
    page_ = std::make_unique<PageView>(
        webRoot, options_.inspect, options_.automation,
        PageView::Hooks{
            .message =
                [this](const nlohmann::json& message, Reply reply) {
                    bridge_->receive(message, std::move(reply));
                    trimHeapSoon();
                },
            .automationPresent = [this] { window_->present(); },
            // Only a WebDriver session closes the page's window, when it ends.
            .closed =
                [this] {
                    if (options_.automation) {
                        quit();
                    }
                },
        });
    page_->load();
    try {
        services_ = std::make_unique<LinuxEngine>(*clipboard_);
    } catch (...) {
        // The folder is taken by another program, or the app cannot start at all.
        const std::string text = userFailure(std::current_exception()).message();
        // The dialog runs the main loop: no page message may reach a bridge
        // that does not exist.
        page_.reset();
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                   GTK_BUTTONS_CLOSE, "%s", text.c_str());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        quit();
        return false;
    }
    Engine& engine = services_->engine();
    GMenuModel* menu = installAppMenu(
        app_, MenuActions{
                  .page =
                      [this](const char* command) {
                          if (auto event = pushEvent("command", nlohmann::json(command))) {
                              page_->push(std::move(*event));
                          }
                      },
                  .shortcuts = [this] { showShortcutsWindow(window_->window()); },
                  .about = [this] { showAboutDialog(window_->window()); },
                  .close = [this] { window_->close(); },
                  .quit = [this] { quit(); },
              });
    window_ = std::make_unique<MainWindow>(app_, page_->widget(), menu,
                                           windowStatePath(platform::settingsPath()),
                                           [this] { windowClosed(); });
    g_object_unref(menu);
    if (options_.automation) {
        exposeStripLayout(app_, GTK_WIDGET(window_->window()), window_->strip(), page_->widget());
    }

    dialogs_ = std::make_unique<FileDialogs>(
        services_->queue(), [this] { return window_->window(); }, options_.dialogAnswers);
    downloads_ = std::make_unique<PageDownloads>(page_->context(), *dialogs_);
    browsers_ = std::make_unique<browser::BrowserConnection>(
        engine, services_->keychain(), services_->queue(),
        browser::socketPath(g_getenv("XDG_RUNTIME_DIR")),
        [this](const std::string& name, const std::string& code, std::function<void(bool)> answer) {
            askToPairBrowser(window_->window(), name, code, std::move(answer));
        });
    bridge_ = std::make_unique<Bridge>(
        engine, services_->queue(),
        BridgeHooks{
            .chooseImage = [this](const nlohmann::json&,
                                  BridgeHooks::ImageChosen chosen) { dialogs_->openImage(chosen); },
            .setTheme = [this](bool dark) { window_->setDark(dark); },
            .chooseFile =
                [this](BridgeHooks::FileRole role, const std::string& suggestedName,
                       const nlohmann::json&, BridgeHooks::ImageChosen chosen) {
                    if (role == BridgeHooks::FileRole::saveFile) {
                        dialogs_->saveFile(suggestedName, chosen);
                    } else {
                        dialogs_->openBackup(chosen);
                    }
                },
            .browsers = [this] { return browsers_->browsers(); },
            .removeBrowser = [this](const std::string& id) { browsers_->remove(id); },
        });

    engine.changed = [this] {
        Engine& engine = services_->engine();
        setVaultOpen(app_, engine.hasVault() && !engine.locked());
        browsers_->follow();
        page_->push(bridge_->changePush());
        trimHeapSoon();
    };
    // The window stays when closed: the app runs until it is quit.
    g_application_hold(G_APPLICATION(app_));
    engine.start();
    browsers_->follow();
    return true;
}

void ShellApp::windowClosed() {
    // Nothing shows that the app still runs once its window is gone: an open
    // vault left behind it would stay open unseen.
    Engine& engine = services_->engine();
    if (engine.settings().lockOnClose()) {
        engine.lock();
    }
}

// Opening, pushing or checking a large vault builds its text more than once
// (on the engine's thread and on this one), and glibc keeps what was freed
// for later allocations instead of returning it. Measured with 10,000 items
// (bench/shell): about 30 MB of this process's memory, freed in 1-4 ms, 2 s
// after the last push or page request.
void ShellApp::trimHeapSoon() {
    if (trimSource_ != 0) {
        g_source_remove(trimSource_);
    }
    trimSource_ = g_timeout_add_seconds(
        2,
        +[](gpointer self) -> gboolean {
            static_cast<ShellApp*>(self)->trimSource_ = 0;
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        this);
}

void ShellApp::quit() {
    g_application_quit(G_APPLICATION(app_));
}

void ShellApp::shutdown(GApplication*, void* self) {
    auto& shell = *static_cast<ShellApp*>(self);
    if (shell.trimSource_ != 0) {
        g_source_remove(shell.trimSource_);
        shell.trimSource_ = 0;
    }
    if (shell.window_) {
        shell.window_->saveState();
    }
    if (shell.services_) {
        shell.services_->engine().changed = [] {};
    }
    shell.bridge_.reset();
    shell.browsers_.reset();
    shell.downloads_.reset();
    shell.dialogs_.reset();
    shell.window_.reset();
    shell.page_.reset();
    shell.services_.reset();
    shell.clipboard_.reset();
}

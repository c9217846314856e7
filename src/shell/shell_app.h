#pragma once
// ShellApp: the desktop app's delegate. It creates the engine with the
// desktop clipboard, the page view wired to the bridge, the window with its
// menu, and keeps them for the life of the process. One instance per
// session: starting the app again only brings the running window back.
//
// Thread rules: the GTK main thread only.

#include <memory>

#include "shell/launch_options.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GApplication GApplication;

class Bridge;
namespace browser {
class BrowserConnection;
}
class FileDialogs;
class GtkSystemClipboard;
class LinuxEngine;
class MainWindow;
class PageDownloads;
class PageView;

inline constexpr char applicationId[] = "org.vaultapp.Vault";

class ShellApp {
  public:
    explicit ShellApp(LaunchOptions options);
    ~ShellApp();
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // Runs the application until it quits; the exit status.
    int run(const char* program);

  private:
    static void activated(GApplication*, void* self);
    static void shutdown(GApplication*, void* self);
    // Builds everything at the first activation; false when the vault is busy.
    bool launch();
    // The window was closed: locks the vault unless the user chose otherwise.
    void windowClosed();
    void quit();
    // Hands the heap's free pages back to the system a moment after the last
    // push or page request.
    void trimHeapSoon();

    LaunchOptions options_;
    GtkApplication* app_;
    bool launched_ = false;
    unsigned int trimSource_ = 0;
    // Declared in creation order; `shutdown` takes them down in reverse.
    std::unique_ptr<GtkSystemClipboard> clipboard_;
    std::unique_ptr<LinuxEngine> services_;
    std::unique_ptr<PageView> page_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<FileDialogs> dialogs_;
    std::unique_ptr<PageDownloads> downloads_;
    std::unique_ptr<browser::BrowserConnection> browsers_;
    std::unique_ptr<Bridge> bridge_;
};

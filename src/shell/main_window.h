#pragma once
// The app's one window: no title bar, the page filling it, the drag strip
// laid over the page's top edge. Closing it (its close button, or `close`)
// only hides it and then calls `closed`; its size, position (where the
// desktop tells) and maximised state are saved when it hides and when the
// app ends, and restored at the next start.
//
// Thread rules: the GTK main thread only.

#include <filesystem>
#include <functional>
#include <string>

#include "shell/window_state.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GMenuModel GMenuModel;
typedef union _GdkEvent GdkEvent;

class MainWindow {
  public:
    MainWindow(GtkApplication* app, GtkWidget* page, GMenuModel* menu,
               std::filesystem::path stateFile, std::function<void()> closed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const;
    GtkWidget* strip() const { return strip_; }
    void present();
    // As the close button does: hides the window, then calls `closed`.
    void close();
    // The window's dark (true) or light appearance, for the page too.
    void setDark(bool dark);
    void saveState();

  private:
    void restore();
    static int deleted(GtkWidget*, GdkEvent*, void* self);
    static int configured(GtkWidget*, GdkEvent* event, void* self);
    static int stateChanged(GtkWidget*, GdkEvent* event, void* self);

    void hide();

    GtkWidget* window_;
    GtkWidget* strip_;
    std::filesystem::path stateFile_;
    std::function<void()> closed_;
    WindowState state_;
    std::string desktopTheme_;
};

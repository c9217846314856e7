#pragma once
// The native open and save dialogs, modal to the main window. In automation
// mode a test answers them instead of a person: each dialog reads the path to
// answer with from a file in the answers folder ("open" or "save"; missing or
// empty means "cancelled"). Nothing else ever answers a dialog.
//
// Thread rules: the GTK main thread only; `done` runs there, exactly once.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;
namespace platform {
class MainQueue;
}

class FileDialogs {
  public:
    using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

    FileDialogs(platform::MainQueue& queue, std::function<GtkWindow*()> parent,
                std::optional<std::filesystem::path> automationAnswers);

    // An image file to read a QR code from.
    void openImage(Chosen done);
    // A backup file to restore from.
    void openBackup(Chosen done);
    // Where to save a file the page made; the name is the dialog's suggestion.
    void saveFile(const std::string& suggestedName, Chosen done);

  private:
    bool answerFromTest(const char* dialog, Chosen& done);

    platform::MainQueue& queue_;
    std::function<GtkWindow*()> parent_;
    std::optional<std::filesystem::path> answers_;
};

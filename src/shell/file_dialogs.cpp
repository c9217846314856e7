/*
 * Asks for a file path through a native dialog, or takes it from an answers folder, and hands it
 * to a callback. Each public method first offers its callback to answerFromTest and builds a
 * dialog only when that declines. Either way the callback runs later from the main loop, and an
 * empty optional stands for a cancelled dialog.
 */
#include "shell/file_dialogs.h"

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/main_queue.h"

namespace fs = std::filesystem;

namespace {

// Takes over the caller's reference to the dialog; the response handler drops it.
void showNative(GtkFileChooserNative* dialog, FileDialogs::Chosen done) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The signal carries one raw pointer, so the callback moves to the heap; the handler's
    // unique_ptr frees it after the single response.
    auto* pending = new FileDialogs::Chosen(std::move(done));
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
            std::unique_ptr<FileDialogs::Chosen> chosen(static_cast<FileDialogs::Chosen*>(data));
            std::optional<fs::path> path;
            // Any other response, closing the dialog included, leaves the path empty.
            if (response == GTK_RESPONSE_ACCEPT) {
                if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                    path = fs::path(name);
                    g_free(name);
                }
            }
            g_object_unref(native);
            (*chosen)(path);
        }),
        pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

FileDialogs::FileDialogs(platform::MainQueue& queue, std::function<GtkWindow*()> parent,
                         std::optional<fs::path> automationAnswers)
    : queue_(queue), parent_(std::move(parent)), answers_(std::move(automationAnswers)) {}

bool FileDialogs::answerFromTest(const char* dialog, Chosen& done) {
    // On false `done` has not been moved from, so the caller can still pass it to showNative.
    if (!answers_) {
        return false;
    }
    // A missing file needs no check of its own: the failed stream yields no characters, and an
    // empty path means cancelled.
    std::ifstream in(*answers_ / dialog);
    std::string path(std::istreambuf_iterator<char>(in), {});
    // Editors and echo end a file with a line break: "/tmp/a.png\r\n" becomes "/tmp/a.png".
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
        path.pop_back();
    }
    // Answered later, as a person would, never from inside the command.
    queue_.post([done = std::move(done), path] {
        done(path.empty() ? std::nullopt : std::optional<fs::path>(path));
    });
    return true;
}

void FileDialogs::openImage(Chosen done) {
    if (answerFromTest("open", done)) {
        return;
    }
    // The parent is asked for at each opening, not stored when this object is built.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Картинка с QR-кодом", parent_(), GTK_FILE_CHOOSER_ACTION_OPEN, "Открыть", "Отмена");
    GtkFileFilter* images = gtk_file_filter_new();
    gtk_file_filter_set_name(images, "Картинки");
    gtk_file_filter_add_mime_type(images, "image/*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), images);
    showNative(dialog, std::move(done));
}

void FileDialogs::openBackup(Chosen done) {
    // Shares the "open" answer with openImage, so a test sets that file before each dialog it
    // expects.
    if (answerFromTest("open", done)) {
        return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Резервная копия Vault", parent_(), GTK_FILE_CHOOSER_ACTION_OPEN, "Открыть", "Отмена");
    showNative(dialog, std::move(done));
}

void FileDialogs::saveFile(const std::string& suggestedName, Chosen done) {
    if (answerFromTest("save", done)) {
        return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Сохранить файл", parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить", "Отмена");
    // The dialog itself asks before replacing a file, so an accepted path may name an existing
    // one.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestedName.c_str());
    showNative(dialog, std::move(done));
}

/*
 * Takes each download the web context starts, cancels those that are not the page's own, and gives
 * the rest a SaveJob that travels with the download object. The job passes through WebKit's
 * signals in order: decideDestination asks the user and names a temporary file, WebKit fills it,
 * and finished copies the bytes to the chosen path. Cleaning up hangs on the life of the download,
 * not on a particular signal.
 */
#include "shell/page_downloads.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <openssl/crypto.h>

#include "platform/atomic_file.h"
#include "shell/download_policy.h"
#include "shell/file_dialogs.h"

namespace fs = std::filesystem;

namespace {

// One download from the dialog to the written file; owned by the download object.
struct SaveJob {
    FileDialogs* dialogs;
    std::optional<fs::path> privateFolder;
    std::optional<fs::path> chosen;

    // Runs when the download object is finalised. The error_code overload reports a failed removal
    // without throwing out of the destructor.
    ~SaveJob() {
        if (privateFolder) {
            std::error_code ignored;
            fs::remove_all(*privateFolder, ignored);
        }
    }
};

gboolean decideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* job = static_cast<SaveJob*>(data);
    // The dialog answers later, through the callback. This reference keeps the download, and with
    // it the job the callback uses, alive until then; TRUE below tells WebKit that the destination
    // is still to come.
    g_object_ref(download);
    job->dialogs->saveFile(
        saveFileName(suggested ? suggested : ""), [download, job](std::optional<fs::path> chosen) {
            char* folder = chosen ? g_dir_make_tmp("vault-save-XXXXXX", nullptr) : nullptr;
            if (!folder) {
                webkit_download_cancel(download);
            } else {
                job->privateFolder = fs::path(folder);
                job->chosen = chosen;
                g_free(folder);
                auto part = (*job->privateFolder / "download").string();
                webkit_download_set_destination(download, part.c_str());
            }
            g_object_unref(download);
        });
    return TRUE;
}

void finished(WebKitDownload* download, gpointer data) {
    auto* job = static_cast<SaveJob*>(data);
    // WebKit emits "finished" after a failure or a cancel as well. A dismissed dialog never sets
    // chosen and the "failed" handler clears it, so neither writes a file.
    if (!job->chosen || !job->privateFolder) {
        return;
    }
    const char* written = webkit_download_get_destination(download);
    std::ifstream in(written ? written : "", std::ios::binary);
    std::string content(std::istreambuf_iterator<char>(in), {});
    if (in.bad() || !written) {
        return;
    }
    try {
        platform::writeFileAtomically(*job->chosen, content, 0600);
    } catch (const std::exception&) {
        // The page has already let go of the file; the user sees no file and can export again.
    }
    // A plain memset just before the string is freed could be optimised away; this call is not.
    OPENSSL_cleanse(content.data(), content.size());
}

}  // namespace

PageDownloads::PageDownloads(WebKitWebContext* context, FileDialogs& dialogs)
    : context_(context), dialogs_(dialogs) {
    g_signal_connect(context_, "download-started", G_CALLBACK(started), this);
}

PageDownloads::~PageDownloads() {
    g_signal_handlers_disconnect_by_data(context_, this);
}

void PageDownloads::started(WebKitWebContext*, WebKitDownload* download, void* self) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (!uri || !isPageDownload(uri)) {
        webkit_download_cancel(download);
        return;
    }
    auto* job = new SaveJob{&static_cast<PageDownloads*>(self)->dialogs_, {}, {}};
    // From here the download owns the job and deletes it with itself, so the handlers below can
    // use the bare pointer.
    g_object_set_data_full(
        G_OBJECT(download), "vault-save-job", job,
        +[](gpointer data) { delete static_cast<SaveJob*>(data); });
    webkit_download_set_allow_overwrite(download, TRUE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), job);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                         static_cast<SaveJob*>(data)->chosen.reset();
                     }),
                     job);
    g_signal_connect(download, "finished", G_CALLBACK(finished), job);
}

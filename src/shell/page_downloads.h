#pragma once
// Files the page saves from its own data (the CSV export): the user picks the
// place in a save dialog, and the file is written there with mode 0600, since
// it holds secrets in the clear. Every other download is cancelled.
//
// WebKit first writes the download into a private folder (mode 0700) of its
// own; the finished bytes are then written to the chosen file atomically and
// the private copy is removed.
//
// Thread rules: the GTK main thread only.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;
class FileDialogs;

class PageDownloads {
  public:
    PageDownloads(WebKitWebContext* context, FileDialogs& dialogs);
    ~PageDownloads();
    PageDownloads(const PageDownloads&) = delete;
    PageDownloads& operator=(const PageDownloads&) = delete;

  private:
    static void started(WebKitWebContext*, WebKitDownload* download, void* self);

    WebKitWebContext* context_;
    FileDialogs& dialogs_;
};

#pragma once
// The question a person answers before a browser may fill logins from the
// vault: which browser asks, and the code its Vault extension shows, to
// compare. The dialog does not block: the app keeps answering meanwhile.
//
// Thread rules: the GTK main thread.

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

// `answer` is called once with the person's choice; closing the dialog refuses.
void askToPairBrowser(GtkWindow* parent, const std::string& browser, const std::string& code,
                      std::function<void(bool allowed)> answer);

#pragma once
// PageView: the web view that shows the page, with everything WebKit needs
// to serve and confine it: the "vault" scheme over the page folder, the
// "vault" message channel with replies and the "haptic" channel, an
// ephemeral data session (nothing the page stores reaches the disk), the
// sandboxed web process, the navigation policy (only "vault:" navigates; the
// page's own blob: and data: links become downloads; nothing opens a new
// window) and the reload after a web-process crash.
//
// Thread rules: the GTK main thread only.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "bridge/answer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

inline constexpr char pageUrl[] = "vault://app/index.html";

class PageView {
  public:
    struct Hooks {
        // Each page message; `reply` answers the page's promise.
        std::function<void(const nlohmann::json& message, Reply reply)> message;
        // A WebDriver session asks for its browsing context (automation only).
        std::function<void()> automationPresent;
        // The page asked to close its window: a WebDriver session ended.
        std::function<void()> closed;
    };

    PageView(std::filesystem::path webRoot, bool inspect, bool automation, Hooks hooks);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    GtkWidget* widget() const;
    WebKitWebContext* context() const { return context_; }

    // Loads the page's entry file.
    void load();
    // Hands the page one event (bridge/push.h); its result and errors are ignored.
    void push(std::string event);

  private:
    static void serve(struct _WebKitURISchemeRequest* request, void* self);
    static int decidePolicy(WebKitWebView*, struct _WebKitPolicyDecision* decision, int type,
                            void*);
    static int messageWithReply(struct _WebKitUserContentManager*, struct _JSCValue* value,
                                struct _WebKitScriptMessageReply* reply, void* self);
    static void processTerminated(WebKitWebView*, int reason, void* self);
    static void automationStarted(WebKitWebContext*, struct _WebKitAutomationSession* session,
                                  void* self);
    static WebKitWebView* automationView(struct _WebKitAutomationSession*, void* self);
    static void closeRequested(WebKitWebView*, void* self);

    std::filesystem::path webRoot_;
    Hooks hooks_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    unsigned reloadSource_ = 0;
};

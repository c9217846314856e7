/*
 * Builds one WebKit view and steers it through callbacks. load() asks for the entry page, and
 * serve() answers that and later vault: requests from the web folder. A page message arrives in
 * messageWithReply(), goes to the owner's message hook as JSON and comes back through answer(), at
 * once or later; push() is the other direction and expects no reply. The callbacks are static
 * functions that get the PageView as their user pointer, so the object must stay at one address
 * while WebKit can still call them.
 */
#include "shell/page_view.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/page_failure.h"
#include "bridge/push.h"
#include "format/outside_json.h"
#include "shell/app_scheme.h"
#include "shell/download_policy.h"

using nlohmann::json;

namespace {

// The page can reach messageHandlers.haptic only because the constructor registers a handler of
// that name; the two names must stay the same.
constexpr char hapticScript[] =
    "window.__haptic = function () { window.webkit.messageHandlers.haptic.postMessage(1) }";

// A reply WebKit is waiting for, released once answered (or dropped unanswered).
struct PendingReply {
    // Both pointers are borrowed from the signal, so references are taken to keep them valid for
    // an answer that comes after the signal has returned.
    PendingReply(WebKitScriptMessageReply* message, JSCContext* values)
        : reply(webkit_script_message_reply_ref(message)),
          context(JSC_CONTEXT(g_object_ref(values))) {}
    // A copy would share the pointers without references of its own, and the destructors would
    // then release them twice.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

// A failure rejects the page's promise with the text from pageFailure(); a success resolves it
// with a value built from the result's JSON.
void answer(PendingReply& pending, const Answer& result) {
    if (!result.ok) {
        webkit_script_message_reply_return_error_message(pending.reply,
                                                         pageFailure(result).c_str());
        return;
    }
    // Handed over as JSON text and parsed by the page's engine, so a native
    // result can never run as script.
    std::string text = result.valueText().joined();
    // The value is made in the context the message came from. The reference is ours, hence the
    // unref after the reply.
    JSCValue* value = jsc_value_new_from_json(pending.context, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
}

// The web view's own menu keeps editing and spelling only: no reload, no
// link, image or media actions (the inspector's entry only with --inspect).
gboolean trimContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    // Removing an item changes the menu's own list, so the loop walks a copy. The items in it are
    // borrowed: only the list nodes are freed afterwards.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* node = items; node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
                break;
            // An allow list: an action not named above, even one a newer WebKit adds, is removed.
            // Separators carry no stock action, so they land here too and are kept.
            default:
                if (!webkit_context_menu_item_is_separator(item)) {
                    webkit_context_menu_remove(menu, item);
                }
        }
    }
    g_list_free(items);
    // Nothing worth showing: no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

PageView::PageView(std::filesystem::path webRoot, bool inspect, bool automation, Hooks hooks)
    : webRoot_(std::move(webRoot)), hooks_(std::move(hooks)) {
    // Ephemeral: cache, cookies and storage of the page stay in memory.
    context_ = webkit_web_context_new_ephemeral();
    // Has to come before the first web process starts, as a process that is already running cannot
    // be put into the sandbox.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, "vault", serve, this, nullptr);
    if (automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(automationStarted), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "haptic");
    // Injected at document start, so window.__haptic exists before the page's own scripts run, and
    // in the top frame only.
    WebKitUserScript* haptic =
        webkit_user_script_new(hapticScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, haptic);
    webkit_user_script_unref(haptic);
    // Registering with a reply is what makes postMessage() return a promise in the page. The
    // "::vault" detail below limits the handler to this channel.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vault",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vault",
                     G_CALLBACK(messageWithReply), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, inspect);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    // The context, the content manager and the automation flag can be set only at construction, so
    // they are prepared first and passed here.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, "settings", settings,
                                         "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    // A new widget has a floating reference; sinking it makes this object an owner. The view thus
    // outlives its window, which ShellApp::shutdown destroys before the PageView.
    g_object_ref_sink(view_);

    // Alpha 0: where the page paints nothing, what lies behind the view shows through.
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), this);
    // Returning no widget means that no new view is made for a request such as window.open().
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(trimContextMenu), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(processTerminated), this);
    g_signal_connect(view_, "close", G_CALLBACK(closeRequested), this);
}

// Others may still hold references to the view or the context, so the handlers that carry this
// pointer are disconnected before our references go.
PageView::~PageView() {
    // A reload still waiting in the main loop would otherwise run with a dangling pointer.
    if (reloadSource_) {
        g_source_remove(reloadSource_);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(view_);
    g_object_unref(context_);
}

GtkWidget* PageView::widget() const {
    return GTK_WIDGET(view_);
}

void PageView::load() {
    webkit_web_view_load_uri(view_, pageUrl);
}

// Runs pushFunction in the page with the event text as its argument, without waiting for it.
void PageView::push(std::string event) {
    // The text goes over as it is: JSON that the JSON library wrote, so valid
    // UTF-8 with its end mark, which GVariant may then trust unchecked.
    auto* text = new std::string(std::move(event));
    // The string is moved to the heap and lent to the GVariant, which deletes it through the
    // callback when done, so a large event is not copied here. The size counts the end mark: the
    // text {} has 2 bytes and is passed as 3.
    GVariant* argument = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, text);
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    // The key is the name under which the script in pushFunction sees the text, so the two must
    // agree.
    g_variant_dict_insert_value(&dict, "event", argument);
    // Held here until the call has taken what it needs, whether it sinks a
    // floating value or only reads it.
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
    webkit_web_view_call_async_javascript_function(
        view_, pushFunction.data(), static_cast<gssize>(pushFunction.size()), arguments, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
}

// Turns a vault: request into a file from the web folder, or into a "not found" error. Each
// request is finished exactly once, on one of the two paths.
void PageView::serve(WebKitURISchemeRequest* request, void* self) {
    auto& page = *static_cast<PageView*>(self);
    auto resource = loadSchemeResource(page.webRoot_, webkit_uri_scheme_request_get_uri(request));
    if (!resource) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto size = static_cast<gint64>(resource->body.size());
    // g_bytes_new() copies the body, since WebKit may read the stream after this function has
    // returned and the resource is gone. The stream and the response then hold their own
    // references, so ours are dropped along the way.
    GBytes* bytes = g_bytes_new(resource->body.data(), resource->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, resource->mimeType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", resource->mimeType.c_str());
    if (!resource->contentSecurityPolicy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    resource->contentSecurityPolicy.c_str());
    }
    // This call takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's
// default.
int PageView::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type, void*) {
    switch (static_cast<WebKitPolicyDecisionType>(type)) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A string_view must not be built from a null pointer, so a missing address is treated
            // as an empty one and does not count as vault:.
            std::string_view url = uri ? uri : "";
            if (url.starts_with("vault:")) {
                webkit_policy_decision_use(decision);
            } else if (isPageDownload(url)) {
                // The page saving its own data (the export): a file, not a navigation.
                webkit_policy_decision_download(decision);
            } else {
                // Nothing is handed to another application either: such links do nothing.
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // WebKit would save what it cannot show; only the page's own downloads may be saved.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
    }
    return FALSE;
}

// Returning TRUE promises WebKit a reply, which may be given later through the kept PendingReply.
int PageView::messageWithReply(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, void* self) {
    auto& page = *static_cast<PageView*>(self);
    // Shared because std::function needs a callable it can copy, and PendingReply cannot be
    // copied. The last copy of the reply callback to go releases the WebKit objects.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    json message;  // null for anything JSON cannot carry: the bridge calls it a bad message
    if (char* text = jsc_value_to_json(value, 0)) {
        format::OutsideJson read = format::readOutsideJson(text);
        g_free(text);
        // Answered here, so the message hook does not see such a message.
        if (read.tooDeep) {
            answer(*pending, Answer::failure(Message::messageTooDeep));
            return TRUE;
        }
        // Text the reader gave up on leaves the message null, the same as a value with no JSON
        // form.
        if (!read.value.is_discarded()) {
            message = std::move(read.value);
        }
    }
    // This hook must be set, as calling an empty std::function throws; the other two hooks are
    // checked before use.
    page.hooks_.message(message, [pending](Answer result) { answer(*pending, result); });
    return TRUE;
}

void PageView::processTerminated(WebKitWebView*, int reason, void* self) {
    auto& page = *static_cast<PageView*>(self);
    // A stop the program itself asked for is no crash. A nonzero reloadSource_ means a reload is
    // already queued, so a second signal adds none.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || page.reloadSource_) {
        return;
    }
    // Not from inside the signal: WebKit is still tearing the old process down.
    page.reloadSource_ = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto& again = *static_cast<PageView*>(data);
            // Cleared before loading: the source ends with this call, so the destructor must not
            // remove it, and a later crash must be able to queue a new reload.
            again.reloadSource_ = 0;
            again.load();
            return G_SOURCE_REMOVE;
        },
        self);
}

// Runs when a WebDriver client opens a session: gives it the name and version 0.1.0 to report, and
// waits for its request for a view.
void PageView::automationStarted(WebKitWebContext*, WebKitAutomationSession* session, void* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "vault");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automationView), self);
}

// Hands out the existing view instead of making one. WebKit accepts only a view built with
// is-controlled-by-automation, which the constructor sets from the same flag that allows sessions.
WebKitWebView* PageView::automationView(WebKitAutomationSession*, void* self) {
    auto& page = *static_cast<PageView*>(self);
    if (page.hooks_.automationPresent) {
        page.hooks_.automationPresent();
    }
    return page.view_;
}

// The view itself stays alive here; what closing means is left to the hook.
void PageView::closeRequested(WebKitWebView*, void* self) {
    auto& page = *static_cast<PageView*>(self);
    if (page.hooks_.closed) {
        page.hooks_.closed();
    }
}

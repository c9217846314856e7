/*
 * Turns each keychain request into a Call that runs on one shared GLib thread and reports there
 * exactly once. start() arms a deadline timer on that thread and then begins the libsecret
 * operation; whichever ends first reaches Call::finish(), and the other finds the call finished.
 * The timer and the pending operation each own a heap-allocated CallPtr, so the Call lives until
 * both have let go. Callers get their callback on the keychain thread, not on their own.
 */
#include "platform/secret_keychain.h"

#include <libsecret/secret.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace platform {
namespace {

const SecretSchema* schema() {
    // Matched by the two attributes alone, so items are found whatever
    // schema name wrote them.
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "app.vault.Secret";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// One GLib context on a thread of its own, for the whole process: libsecret
// delivers its results there, whatever thread asked and however long the
// service takes. Never torn down, so late results always have a home.
class KeychainThread {
  public:
    static KeychainThread& instance() {
        static auto* thread = new KeychainThread();
        return *thread;
    }

    // Ownership of the heap copy passes to GLib, which deletes it through the last argument once
    // the function has run.
    void invoke(std::function<void()> fn) {
        auto* heap = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

  private:
    KeychainThread() : context_(g_main_context_new()) {
        std::thread([context = context_] {
            // GLib's asynchronous operations deliver results to the context that is the thread's
            // default when they start, so this has to be set before any request runs.
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }

    GMainContext* context_;
};

// One keychain request. After it is handed to the keychain thread, it is
// touched only there.
struct Call {
    using Report = std::function<void(bool ok, std::optional<std::string> found)>;

    std::string service;
    std::string account;
    std::string secret;
    Report report;
    // The call owns one reference to each of the cancellable, the attribute table and the timer,
    // and gives them back in the destructor.
    GCancellable* cancellable = g_cancellable_new();
    GHashTable* attributes = nullptr;
    GSource* deadline = nullptr;
    bool finished = false;

    Call(std::string s, std::string a, Report r, std::string secretText = {})
        : service(std::move(s)),
          account(std::move(a)),
          secret(std::move(secretText)),
          report(std::move(r)) {}
    ~Call() {
        // explicit_bzero is used because the compiler may drop an ordinary memset on memory about
        // to be freed.
        explicit_bzero(secret.data(), secret.size());
        dropDeadline();
        if (attributes) {
            g_hash_table_unref(attributes);
        }
        g_object_unref(cancellable);
    }

    // The table stores pointers without copying, so service and account must stay unchanged while
    // it is in use. The operation's CallPtr keeps them alive until the result arrives.
    GHashTable* makeAttributes() {
        attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), service.data());
        g_hash_table_insert(attributes, const_cast<char*>("account"), account.data());
        return attributes;
    }

    // The first outcome is reported; a result after the deadline is dropped.
    void finish(bool ok, std::optional<std::string> found = std::nullopt) {
        if (finished) {
            return;
        }
        finished = true;
        dropDeadline();
        // Moved out so that whatever the callback captured is released when this function returns,
        // even if the other CallPtr keeps the call alive longer.
        Report once = std::move(report);
        // The callback gets a copy, which leaves this one to be wiped afterwards.
        once(ok, found);
        if (found) {
            explicit_bzero(found->data(), found->size());
        }
    }

    // Also breaks a reference cycle: the call holds the timer, and the timer's data holds a
    // CallPtr to the call. Without this a call that finished early would stay alive until its
    // deadline.
    void dropDeadline() {
        if (deadline) {
            g_source_destroy(deadline);
            g_source_unref(deadline);
            deadline = nullptr;
        }
    }
};

using CallPtr = std::shared_ptr<Call>;

// The keychain thread's reference to a call, handed to GLib as user data.
CallPtr take(gpointer data) {
    // Frees the heap-allocated pointer on return, so each result callback must call this exactly
    // once.
    std::unique_ptr<CallPtr> holder(static_cast<CallPtr*>(data));
    return *holder;
}

// Starts `begin` on the keychain thread, with a timer that cancels the call
// and reports it failed when the deadline passes first.
void start(const CallPtr& call, std::chrono::milliseconds deadline,
           void (*begin)(Call&, gpointer)) {
    // Fits the deadline into GLib's unsigned int: a negative value becomes 0 and expires at once,
    // and the upper end is about 49 days.
    auto milliseconds = std::clamp<int64_t>(deadline.count(), 0, G_MAXUINT);
    KeychainThread::instance().invoke([call, milliseconds, begin] {
        call->deadline = g_timeout_source_new(static_cast<guint>(milliseconds));
        g_source_set_callback(
            call->deadline,
            [](gpointer data) -> gboolean {
                // A copy of its own, because finish() destroys the timer that owns the data.
                CallPtr late = *static_cast<CallPtr*>(data);
                // The cancelled operation still delivers its result later; that callback releases
                // its CallPtr, and its finish() does nothing.
                g_cancellable_cancel(late->cancellable);
                late->finish(false);
                return G_SOURCE_REMOVE;
            },
            new CallPtr(call), [](gpointer data) { delete static_cast<CallPtr*>(data); });
        g_source_attach(call->deadline, g_main_context_get_thread_default());
        // This second CallPtr belongs to the libsecret operation and is released by take() in its
        // result callback.
        begin(*call, new CallPtr(call));
    });
}

}  // namespace

SecretKeychain::SecretKeychain(std::chrono::milliseconds deadline) : deadline_(deadline) {}

// A missing item and a failed or timed-out lookup both reach the callback as no value; the caller
// cannot tell them apart.
void SecretKeychain::read(const std::string& service, const std::string& account, Found found) {
    auto report = [found = std::move(found)](bool ok, std::optional<std::string> secret) {
        found(ok ? std::move(secret) : std::nullopt);
    };
    start(std::make_shared<Call>(service, account, std::move(report)), deadline_,
          [](Call& c, gpointer data) {
              secret_password_lookupv(
                  schema(), c.makeAttributes(), c.cancellable,
                  [](GObject*, GAsyncResult* result, gpointer data) {
                      CallPtr call = take(data);
                      GError* error = nullptr;
                      gchar* secret = secret_password_lookup_finish(result, &error);
                      std::optional<std::string> value;
                      // Null without an error means that no item matched, which is reported as
                      // success with no value.
                      if (secret) {
                          value.emplace(secret);
                          secret_password_free(secret);
                      }
                      call->finish(error == nullptr, std::move(value));
                      g_clear_error(&error);
                  },
                  data);
          });
}

// An item in the collection with the same two attributes is updated by libsecret rather than
// doubled. The label is only the name people see in a keyring viewer; lookups do not use it.
void SecretKeychain::add(const std::string& service, const std::string& account,
                         const std::string& secret, Done done) {
    auto report = [done = std::move(done)](bool ok, std::optional<std::string>) { done(ok); };
    start(std::make_shared<Call>(service, account, std::move(report), secret), deadline_,
          [](Call& c, gpointer data) {
              std::string label = c.service + " " + c.account;
              secret_password_storev(
                  schema(), c.makeAttributes(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                  c.secret.c_str(), c.cancellable,
                  [](GObject*, GAsyncResult* result, gpointer data) {
                      CallPtr call = take(data);
                      GError* error = nullptr;
                      gboolean stored = secret_password_store_finish(result, &error);
                      call->finish(stored && error == nullptr);
                      g_clear_error(&error);
                  },
                  data);
          });
}

void SecretKeychain::remove(const std::string& service, const std::string& account, Done done) {
    auto report = [done = std::move(done)](bool ok, std::optional<std::string>) { done(ok); };
    start(std::make_shared<Call>(service, account, std::move(report)), deadline_,
          [](Call& c, gpointer data) {
              secret_password_clearv(
                  schema(), c.makeAttributes(), c.cancellable,
                  [](GObject*, GAsyncResult* result, gpointer data) {
                      CallPtr call = take(data);
                      GError* error = nullptr;
                      // False without an error means there was nothing to delete.
                      secret_password_clear_finish(result, &error);
                      // Success therefore means that no error occurred, not that an item existed.
                      call->finish(error == nullptr);
                      g_clear_error(&error);
                  },
                  data);
          });
}

}  // namespace platform

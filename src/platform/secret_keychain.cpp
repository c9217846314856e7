#include "platform/secret_keychain.h"

#include <libsecret/secret.h>
#include <string.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }

    GMainContext* context_;
};

// One keychain request, shared by the waiting caller and the keychain thread.
struct Call {
    std::string service;
    std::string account;
    std::string secret;
    GCancellable* cancellable = g_cancellable_new();
    GHashTable* attributes = nullptr;

    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool ok = false;
    std::optional<std::string> found;

    Call(std::string s, std::string a, std::string secretText = {})
        : service(std::move(s)), account(std::move(a)), secret(std::move(secretText)) {}
    ~Call() {
        explicit_bzero(secret.data(), secret.size());
        if (found) {
            explicit_bzero(found->data(), found->size());
        }
        if (attributes) {
            g_hash_table_unref(attributes);
        }
        g_object_unref(cancellable);
    }

    // Runs on the keychain thread.
    GHashTable* makeAttributes() {
        attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), service.data());
        g_hash_table_insert(attributes, const_cast<char*>("account"), account.data());
        return attributes;
    }

    void finish(bool success, std::optional<std::string> value = std::nullopt) {
        std::lock_guard lock(mutex);
        ok = success;
        found = std::move(value);
        finished = true;
        finishedChanged.notify_all();
    }
};

using CallPtr = std::shared_ptr<Call>;

// The keychain thread's reference to a call, handed to libsecret as user data.
CallPtr take(gpointer data) {
    std::unique_ptr<CallPtr> holder(static_cast<CallPtr*>(data));
    return *holder;
}

// Starts `start` on the keychain thread and waits for the call to finish or
// for the deadline; a late call is cancelled and counts as failed.
bool run(const CallPtr& call, std::chrono::milliseconds deadline, void (*start)(Call&, gpointer)) {
    KeychainThread::instance().invoke([call, start] { start(*call, new CallPtr(call)); });
    std::unique_lock lock(call->mutex);
    if (!call->finishedChanged.wait_for(lock, deadline, [&] { return call->finished; })) {
        g_cancellable_cancel(call->cancellable);
        return false;
    }
    return call->ok;
}

}  // namespace

SecretKeychain::SecretKeychain(std::chrono::milliseconds deadline) : deadline_(deadline) {}

std::optional<std::string> SecretKeychain::read(const std::string& service,
                                                const std::string& account) {
    auto call = std::make_shared<Call>(service, account);
    bool ok = run(call, deadline_, [](Call& c, gpointer data) {
        secret_password_lookupv(
            schema(), c.makeAttributes(), c.cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                CallPtr call = take(data);
                GError* error = nullptr;
                gchar* secret = secret_password_lookup_finish(result, &error);
                std::optional<std::string> value;
                if (secret) {
                    value.emplace(secret);
                    secret_password_free(secret);
                }
                call->finish(error == nullptr, std::move(value));
                g_clear_error(&error);
            },
            data);
    });
    std::lock_guard lock(call->mutex);
    return ok ? call->found : std::nullopt;
}

bool SecretKeychain::add(const std::string& service, const std::string& account,
                         const std::string& secret) {
    auto call = std::make_shared<Call>(service, account, secret);
    return run(call, deadline_, [](Call& c, gpointer data) {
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

bool SecretKeychain::remove(const std::string& service, const std::string& account) {
    auto call = std::make_shared<Call>(service, account);
    return run(call, deadline_, [](Call& c, gpointer data) {
        secret_password_clearv(
            schema(), c.makeAttributes(), c.cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                CallPtr call = take(data);
                GError* error = nullptr;
                // False without an error means there was nothing to delete.
                secret_password_clear_finish(result, &error);
                call->finish(error == nullptr);
                g_clear_error(&error);
            },
            data);
    });
}

}  // namespace platform

// The password health report: the logins are read on the main thread and
// looked at on the worker.

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/worker.h"
#include "format/vault_item.h"
#include "health/health_check.h"
#include "vault/vault.h"

namespace {

std::vector<health::LoginSample> loginSamples(const std::vector<ListedItem>& items) {
    using namespace format::item;
    // The order fixes the indexes used below: values[0] is the type, values[4] the password. A new
    // key in the middle would shift them.
    static constexpr std::string_view keys[] = {typeKey, titleKey, userKey, urlKey, passwordKey};
    std::vector<health::LoginSample> samples;
    std::string values[std::size(keys)];
    for (const ListedItem& item : items) {
        item.fields(keys, values);
        if (values[0] != loginType) {
            continue;
        }
        health::LoginSample& sample = samples.emplace_back();
        sample.id = item.id();
        sample.title = std::move(values[1]);
        sample.user = std::move(values[2]);
        sample.url = std::move(values[3]);
        // Copied, then wiped: a short moved-from text keeps its bytes in place.
        sample.pass = values[4];
        OPENSSL_cleanse(values[4].data(), values[4].size());
        // A login without a recorded password change gets 0 here, with its last update alongside
        // in the sample.
        sample.passChanged = item.plain().integer(passwordChangedKey).value_or(0);
        sample.updated = item.updated();
    }
    return samples;
}

}  // namespace

// A locked vault calls done before this returns; otherwise done comes later from the queue. The
// value of locks_ is taken at the start and compared at the end: begun at 3 and finished at 4, the
// report is dropped and done gets vaultLocked.
void Engine::healthReport(std::optional<std::filesystem::path> breachSource, HealthDone done) {
    if (vault_->locked()) {
        done(VaultError(Message::vaultLocked), nullptr);
        return;
    }
    auto finish =
        alive_.bind([done, locks = locks_](Engine& engine,
                                           const std::shared_ptr<const health::Report>& report) {
            // A report made before a lock holds what the lock wiped.
            if (engine.locks_ != locks) {
                done(VaultError(Message::vaultLocked), nullptr);
            } else {
                done(std::nullopt, report);
            }
        });
    auto samples = std::make_shared<std::vector<health::LoginSample>>(loginSamples(items()));
    // The settings and the time are read here, on the main thread, while the capture list is
    // built; the worker gets only its own values and the shared health object.
    services_.worker.run([health = health_, samples,
                          source = breachSource.value_or(settings_->breachSource()),
                          now = Vault::now(), finish, queue = &services_.queue]() mutable {
        auto report =
            std::make_shared<const health::Report>(health->run(std::move(*samples), source, now));
        samples.reset();
        queue->post([finish, report]() mutable { finish(report); });
    });
}

void Engine::setBreachSource(const std::filesystem::path& source) {
    settings_->setBreachSource(source);
}

void Engine::forgetHealth() {
    // Raised on a lock, a wipe and a relock found by a sync, so a report still being made on the
    // worker no longer matches when it comes back. Clearing health_ alone would not stop that
    // report from being delivered.
    ++locks_;
    health_->forget();
}

// Choosing the hub from the app: its certificate read for a person to
// compare, the user's hub file written, and the hub used at once.

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/worker.h"
#include "format/unicode.h"
#include "platform/certificate_probe.h"
#include "vault/vault_error.h"

// Compares the values, not just the variable's presence: readHubConfig passes over an unusable
// VAULT_HUB_URL and goes on to the hub files, and the hub in use then did not come from the
// environment and may be changed.
bool Engine::hubFromEnvironment() const {
    auto fixed = services_.environment.find("VAULT_HUB_URL");
    return fixed != services_.environment.end() && hubConfig_ && hubConfig_->url == fixed->second;
}

void Engine::probeHub(const std::string& typed, Probed done) {
    const std::optional<std::string> url = hubAddressFrom(typed);
    if (!url) {
        // Posted rather than called here, so that done does not run inside probeHub, just as on
        // the path through the worker.
        services_.queue.post(alive_.bind(
            [done](Engine&) { done(VaultError(Message::hubAddressInvalid), ProbedHub{}); }));
        return;
    }
    auto finish = alive_.bind([done](Engine&, const std::optional<VaultError>& error,
                                     const ProbedHub& found) { done(error, found); });
    // The job may outlast this engine, so it carries no engine pointer, only the bound finish, the
    // queue and its own copy of the address.
    services_.worker.run([finish = std::move(finish), queue = &services_.queue, url = *url] {
        ProbedHub found{url, "", false};
        std::optional<VaultError> error;
        if (url.rfind("https://", 0) == 0) {
            const http::ProbedCertificate certificate = http::probeCertificate(url);
            found.fingerprint = certificate.fingerprint;
            found.trusted = certificate.trusted;
            if (!certificate.reached) {
                error = VaultError(Message::noConnection);
            }
        }
        // Plain http, allowed on loopback only, has no certificate to show.
        queue->post([finish, error, found]() mutable { finish(error, found); });
    });
}

namespace {

// Shared by chooseHub and forgetHub, which call it before they touch the file or hubConfig_. Being
// signed in is reported first when both reasons apply.
void checkHubMayChange(bool signedIn, bool fromEnvironment) {
    if (signedIn) {
        throw VaultError(Message::signOutFirst);
    }
    if (fromEnvironment) {
        throw VaultError(Message::hubFixedByEnvironment);
    }
}

}  // namespace

void Engine::chooseHub(const std::string& typed, const std::string& fingerprint) {
    checkHubMayChange(signedIn(), hubFromEnvironment());
    const std::optional<std::string> url = hubAddressFrom(typed);
    if (!url) {
        throw VaultError(Message::hubAddressInvalid);
    }
    // A pin is 64 hex digits, the 32 bytes of a SHA-256, in either case as typed. Colons between
    // the bytes are refused, while an empty pin passes and means ordinary validation.
    const std::string pin = unicode::lowercase(fingerprint);
    if (!pin.empty() &&
        (pin.size() != 64 || pin.find_first_not_of("0123456789abcdef") != std::string::npos)) {
        throw VaultError(Message::hubFingerprintInvalid);
    }
    const HubConfig chosen{*url, pin};
    try {
        writeHubConfig(paths_.userHubFile, chosen);
    } catch (const std::exception&) {
        throw VaultError(Message::hubSettingsNotSaved);
    }
    // Set only after the file is written: a failed write throws above and leaves the hub in use as
    // it was, so memory and file do not part.
    hubConfig_ = chosen;
    notifySoon();
}

void Engine::forgetHub() {
    checkHubMayChange(signedIn(), hubFromEnvironment());
    try {
        writeHubConfig(paths_.userHubFile, std::nullopt);
    } catch (const std::exception&) {
        throw VaultError(Message::hubSettingsNotSaved);
    }
    // The same order as in chooseHub: the address is dropped from memory once the file without one
    // is in place, so this run and the next start agree.
    hubConfig_.reset();
    notifySoon();
}

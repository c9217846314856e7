// Runs a TestHub on its own for tests that drive separate processes. Prints
// one JSON line with the hub's address and the tokens of the given accounts,
// then serves until SIGINT or SIGTERM, or until its parent ends.
//
//   vault-test-hub [--http] [--invite CODE]... [--account LOGIN:PASSWORD]...
//                  [--code CODE:LOGIN]... [--fail METHOD:PATH:STATUS]...
//
// --fail answers every request to that route with that status and an error text.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "format/unicode.h"
#include "support/test_hub.h"
#include "vault/crypto.h"

int main(int argc, char** argv) {
    testhub::Options options;
    std::vector<std::string> invites;
    std::vector<std::string> accounts;
    std::vector<std::string> codes;
    std::vector<std::string> failures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--http") {
            options.tls = false;
        } else if ((arg == "--invite" || arg == "--account") && i + 1 < argc) {
            (arg == "--invite" ? invites : accounts).push_back(argv[++i]);
        } else if (arg == "--code" && i + 1 < argc) {
            codes.push_back(argv[++i]);
        } else if (arg == "--fail" && i + 1 < argc) {
            failures.push_back(argv[++i]);
        } else {
            std::cerr << "usage: vault-test-hub [--http] [--invite CODE]... "
                         "[--account LOGIN:PASSWORD]... [--code CODE:LOGIN]... "
                         "[--fail METHOD:PATH:STATUS]...\n";
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server threads start
    prctl(PR_SET_PDEATHSIG, SIGTERM);               // a crashed test leaves no hub behind

    testhub::TestHub hub(options);
    for (const auto& code : invites) {
        hub.addInvite(code);
    }
    for (const auto& code : codes) {
        const auto colon = code.find(':');
        hub.addCode(code.substr(0, colon),
                    colon == std::string::npos ? "" : code.substr(colon + 1));
    }
    for (const auto& failure : failures) {
        const auto first = failure.find(':');
        const auto last = failure.rfind(':');
        if (first == last) {
            std::cerr << "vault-test-hub: --fail takes METHOD:PATH:STATUS\n";
            return 2;
        }
        hub.script(failure.substr(0, first), failure.substr(first + 1, last - first - 1),
                   std::stoi(failure.substr(last + 1)),
                   wire::encodeErrorReply("The hub failed on purpose").dump());
    }
    nlohmann::json tokens = nlohmann::json::object();
    for (const auto& account : accounts) {
        const auto colon = account.find(':');
        if (colon == std::string::npos) {
            std::cerr << "vault-test-hub: --account takes LOGIN:PASSWORD\n";
            return 2;
        }
        const std::string login = unicode::lowercase(account.substr(0, colon));
        const std::string password = account.substr(colon + 1);
        tokens[login] = hub.addAccount(login, crypto::authKey(login, password));
    }

    std::cout << nlohmann::json{{"url", hub.url()},
                                {"port", hub.port()},
                                {"fingerprint", hub.fingerprint()},
                                {"tokens", tokens}}
                     .dump()
              << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

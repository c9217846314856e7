/*
 * Runs the hub program as a child process and learns its address from the first line it prints.
 * Accounts need an invitation, which comes from a second, short run of the same program on the
 * same data folder while the server is up. Clients are made without a token and get the one that
 * registration or login returns.
 */
#include "support/real_hub.h"

#include <csignal>

namespace {

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
    passSanitizerOptions(env);
    return env;
}

}  // namespace

RealHub::RealHub(std::string program) : program_(std::move(program)) {
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.args = {program_, "serve", "--http", "--listen", "127.0.0.1:0",
                                       "--threads", "4", "--data", data_.path().string()},
                              .environment = environment()});
    const std::string line = process_->readLine().value_or("");
    const std::string prefix = "listening ";
    url_ = line.starts_with(prefix) ? line.substr(prefix.size()) : "";
}

RealHub::~RealHub() {
    stop();
}

void RealHub::stop() {
    // The destructor calls this again after a test did; the reset makes that harmless.
    if (process_) {
        process_->signal(SIGTERM);
        process_->wait();
        process_.reset();
    }
}

std::string RealHub::invite() const {
    RunResult made = runToEnd({.args = {program_, "invite", "--data", data_.path().string()},
                               .environment = environment(),
                               .input = ""});
    return made.out.substr(0, made.out.find('\n'));
}

std::unique_ptr<HubClient> RealHub::signUp(const std::string& login) const {
    auto client = std::make_unique<HubClient>(url_, "");
    const auto account = client->registerAccount(login, accountPassword, invite(), "first device");
    client->setToken(account.token);
    client->setAccount(account.email);
    return client;
}

std::unique_ptr<HubClient> RealHub::signIn(const std::string& login,
                                           const std::string& device) const {
    auto client = std::make_unique<HubClient>(url_, "");
    const auto account = client->login(login, accountPassword, device);
    client->setToken(account.token);
    client->setAccount(account.email);
    return client;
}

/*
 * Answers GET requests over TLS from a map keyed by host name plus path. The constructor makes the
 * server from the identity's certificate, binds a free port and waits until a background thread is
 * listening. serve and redirect fill the map, replacing an earlier reply for the same key, and one
 * mutex guards it and the request log.
 */
#include "support/test_site.h"

#include <httplib.h>

#include <stdexcept>

TestSite::TestSite(const std::vector<std::string>& hosts) : hosts_(hosts), identity_(hosts) {
    server_ = identity_.makeServer();
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::string host = request.get_header_value("Host");
        // Drops the port, so "a.test:8443" becomes "a.test"; without a colon, find returns npos
        // and the text stays whole.
        host = host.substr(0, host.find(':'));
        const std::string key = host + request.path;
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests answered with 404 are listed too.
        requests_.push_back(key);
        const auto found = replies_.find(key);
        if (found == replies_.end()) {
            response.status = 404;
            return;
        }
        response.status = found->second.status;
        if (!found->second.location.empty()) {
            response.set_header("Location", found->second.location);
        }
        response.set_content(found->second.body, "application/octet-stream");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("test site: bind");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that has begun listening.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

TestSite::~TestSite() {
    server_->stop();
    thread_.join();
}

void TestSite::serve(const std::string& host, const std::string& path, std::string body,
                     int status) {
    std::lock_guard lock(mutex_);
    replies_[host + path] = Reply{status, std::move(body), {}};
}

void TestSite::redirect(const std::string& host, const std::string& path,
                        const std::string& location) {
    std::lock_guard lock(mutex_);
    replies_[host + path] = Reply{302, {}, location};
}

std::vector<std::string> TestSite::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> TestSite::connectTo() const {
    std::vector<std::string> lines;
    for (const auto& host : hosts_) {
        lines.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
    }
    return lines;
}

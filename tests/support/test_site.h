#pragma once
// A local HTTPS site for the icon tests: answers for every host name it is made
// with on 127.0.0.1, under a certificate from a throw-away test CA, with the
// replies a test sets per host and path, and records every request it gets.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_tls.h"

namespace httplib {
class SSLServer;
}

class TestSite {
  public:
    explicit TestSite(const std::vector<std::string>& hosts);
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    void serve(const std::string& host, const std::string& path, std::string body,
               int status = 200);
    void redirect(const std::string& host, const std::string& path, const std::string& location);

    // "host/path" of each request so far, in order of arrival.
    std::vector<std::string> requests() const;

    int port() const { return port_; }
    // The test CA's certificate, to trust in place of the system's anchors.
    std::string caFile() const { return identity_.caFile(); }
    // libcurl CONNECT_TO lines sending each host's port 443 here.
    std::vector<std::string> connectTo() const;

  private:
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;
    };

    std::vector<std::string> hosts_;
    testtls::Identity identity_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> requests_;
};

#pragma once
// Certificates made at test time: a throwaway CA and a server certificate it
// signs for 127.0.0.1, ::1, localhost and any extra host names, so tests can
// run real TLS both pinned (by the leaf's fingerprint) and CA-validated.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace testtls {

class Identity {
  public:
    explicit Identity(const std::vector<std::string>& hostNames = {});
    ~Identity();
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    const std::string& certificatePem() const { return certPem_; }
    const std::string& privateKeyPem() const { return keyPem_; }
    // Lower-case hex SHA-256 of the server certificate's DER.
    const std::string& fingerprint() const { return fingerprint_; }
    // A PEM file holding the CA certificate, removed with the identity.
    std::string caFile() const { return caFile_.string(); }
    // An HTTPS server presenting this identity.
    std::unique_ptr<httplib::SSLServer> makeServer() const;

  private:
    std::string certPem_;
    std::string keyPem_;
    std::string fingerprint_;
    std::filesystem::path caFile_;
};

}  // namespace testtls

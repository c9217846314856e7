/*
 * Runs an HTTPS server on a free loopback port that poses as several named hosts. The constructor
 * makes a throwaway CA, writes its certificate to a temporary folder for clients to trust, signs
 * one leaf certificate for all the hosts and starts the server thread. Tests then set replies by
 * host and path while the handler looks them up and logs each request. One mutex guards both the
 * replies and the log, since the handler runs on the server's threads.
 */
#include "test_site.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test site: ") + what);
    }
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

// The issuer goes into the context because some extensions are derived from it; a CA passes
// itself. X509_add_ext stores a copy, so the extension made here must be freed.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Without an issuer the certificate names itself as issuer, as a root does. The result is
// unsigned: extensions have to be added first, because the signature covers them.
Cert newCert(const std::string& commonName, EVP_PKEY* key, X509* issuer, long serial) {
    Cert cert(X509_new(), X509_free);
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates small clock differences; the certificate expires a
    // day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
    check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
}

void writePem(const std::filesystem::path& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr && PEM_write_X509(file, cert) == 1, "write CA");
    std::fclose(file);
}

}  // namespace

TestSite::TestSite(const std::vector<std::string>& hosts) : hosts_(hosts) {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
    std::string folder = (std::filesystem::temp_directory_path() / "icons-site-XXXXXX").string();
    check(mkdtemp(folder.data()) != nullptr, "folder");
    folder_ = folder;

    Key caKey = newKey();
    Cert ca = newCert("Vault test CA", caKey.get(), nullptr, 1);
    // Verifiers accept a certificate as an issuer only if it is marked as a CA and its key usage,
    // when present, allows signing certificates.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    sign(ca.get(), caKey.get());
    writePem(folder_ / "ca.pem", ca.get());

    Key key = newKey();
    Cert leaf = newCert(hosts.front(), key.get(), ca.get(), 2);
    // Clients match the host against this list, so every host must be in it. Two hosts a.test and
    // b.test give DNS:a.test,DNS:b.test.
    std::string names;
    for (const auto& host : hosts) {
        names += (names.empty() ? "DNS:" : ",DNS:") + host;
    }
    addExtension(leaf.get(), ca.get(), NID_subject_alt_name, names);
    addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    sign(leaf.get(), caKey.get());

    server_ = std::make_unique<httplib::SSLServer>(leaf.get(), key.get());
    check(server_->is_valid(), "server");
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::string host = request.get_header_value("Host");
        // Drops a port if there is one, so that the key matches the host and path given to serve()
        // and redirect().
        host = host.substr(0, host.find(':'));
        const std::string key = host + request.path;
        std::lock_guard lock(mutex_);
        // Logged before the lookup, so requests answered with 404 count too.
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
    // Binding comes before the thread starts, so the port is known and a failure throws here,
    // while there is no thread to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    check(port_ > 0, "bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that has begun listening.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

TestSite::~TestSite() {
    server_->stop();
    thread_.join();
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void TestSite::serve(const std::string& host, const std::string& path, std::string body,
                     int status) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier reply for the same key, so a test can change what the site answers
    // between lookups.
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

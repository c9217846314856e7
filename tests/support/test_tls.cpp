/*
 * Makes a throw-away certificate authority and a server certificate signed by it, for HTTPS
 * servers in tests. The Identity constructor builds and signs both, keeps the server's certificate
 * and key as PEM text, and writes the CA certificate to a temp file for clients to trust.
 * makeServer parses that text anew on each call, so one identity can supply several servers. The
 * destructor deletes the CA file.
 */
#include "support/test_tls.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <unistd.h>

namespace testtls {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key");
    return key;
}

// Must run before sign, because the signature covers the extensions. For the self-signed CA, cert
// and issuer are the same object.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

Cert newCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, long serial) {
    Cert cert(X509_new(), X509_free);
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a slightly slow clock does not reject it, until seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, as a root does.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
    require(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
}

std::string pem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    // The data pointer leads into the BIO's own memory, so the text is copied before the BIO is
    // freed.
    return std::string(data, static_cast<size_t>(length));
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string hexDigest(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha256(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace

Identity::Identity(const std::vector<std::string>& hostNames) {
    // Shared by the identities in this process, so serials differ: the first takes 1 and 2, the
    // next 3 and 4.
    static std::atomic<long> serial{1};
    Key caKey = newKey();
    Cert ca = newCertificate("Vault Test CA", caKey.get(), nullptr, serial++);
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    sign(ca.get(), caKey.get());

    Key key = newKey();
    Cert cert = newCertificate("127.0.0.1", key.get(), ca.get(), serial++);
    // Clients match the host against these names. Adding a.test appends ",DNS:a.test" to the list.
    std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    for (const auto& host : hostNames) {
        names += ",DNS:" + host;
    }
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, names);
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    sign(cert.get(), caKey.get());

    certPem_ = pem(cert.get());
    keyPem_ = pem(key.get());
    fingerprint_ = hexDigest(cert.get());

    static std::atomic<int> files{0};
    // The process id and the counter keep file names apart between parallel test processes and
    // between identities in one process.
    caFile_ =
        std::filesystem::temp_directory_path() /
        ("vault-test-ca-" + std::to_string(getpid()) + "-" + std::to_string(files++) + ".pem");
    std::ofstream(caFile_) << pem(ca.get());
}

std::unique_ptr<httplib::SSLServer> Identity::makeServer() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(certPem_.data(), static_cast<int>(certPem_.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(keyPem_.data(), static_cast<int>(keyPem_.size())), BIO_free);
    Cert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    require(cert != nullptr && key != nullptr, "server identity");
    // OpenSSL's context takes its own references to both, so the local handles can be freed on
    // return.
    auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    require(server->is_valid(), "server");
    return server;
}

Identity::~Identity() {
    std::error_code ignored;
    std::filesystem::remove(caFile_, ignored);
}

}  // namespace testtls

/*
 * Makes and reads the TLS identity used by the hub. selfSignedIn looks for the two PEM files and
 * calls makePair when either is absent; makePair builds the key and certificate in memory, signs,
 * and only then opens the files. fingerprintOf reads a certificate back from disk and digests it.
 * Failures reported through check become exceptions, and the smart pointers then free the OpenSSL
 * objects and close the files.
 */
#include "hub/certificate.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "format/hex.h"

namespace hub {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("certificate: ") + what);
    }
}

// The mode is given at creation, so a new key file is never readable by others, not even for a
// moment. It has no effect on a file that already exists.
File openForWriting(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    check(fd >= 0, "cannot write a file");
    FILE* file = ::fdopen(fd, "w");
    // Until fdopen succeeds nothing owns the descriptor, so it is closed here before check throws.
    if (file == nullptr) {
        ::close(fd);
    }
    check(file != nullptr, "cannot write a file");
    return File(file);
}

// Builds the subjectAltName value in OpenSSL's configuration syntax. The loopback names are
// present for every host, so an empty name or "localhost" adds nothing.
std::string altNames(const std::string& hostName) {
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    if (hostName.empty() || hostName == "localhost") {
        return names;
    }
    const bool address =
        hostName.find_first_not_of("0123456789.:abcdefABCDEF") == std::string::npos &&
        hostName.find_first_of(".:") != std::string::npos &&
        hostName.find_first_of("0123456789") != std::string::npos;
    return names + (address ? ",IP:" : ",DNS:") + hostName;
}

void makePair(const TlsFiles& files, const std::string& hostName) {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "cannot make a key");
    Cert cert(X509_new(), X509_free);
    check(cert != nullptr, "out of memory");
    // Versions count from zero: 2 means X.509 v3, the first that can carry extensions.
    X509_set_version(cert.get(), 2);
    std::array<unsigned char, 16> serial{};
    check(RAND_bytes(serial.data(), serial.size()) == 1, "no random bytes");
    // Keeps the serial below 2^127, so its DER integer fits in 16 bytes without a leading zero
    // byte.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial.data(), serial.size(), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Starts an hour in the past, so that a client whose clock runs slightly behind does not find
    // the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const std::string common = hostName.empty() ? "vault-hub" : hostName;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
    // Issuer equals subject: the certificate is self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altNames(hostName).c_str());
    check(extension != nullptr, "bad host name");
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "cannot sign");

    File keyFile = openForWriting(files.key, 0600);
    check(
        PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "cannot write the key");
    File certFile = openForWriting(files.certificate, 0644);
    check(PEM_write_X509(certFile.get(), cert.get()) == 1, "cannot write the certificate");
}

}  // namespace

TlsFiles selfSignedIn(const std::filesystem::path& folder, const std::string& hostName) {
    TlsFiles files{folder / "cert.pem", folder / "key.pem"};
    // One missing file remakes both, since a new key never matches an old certificate.
    if (!std::filesystem::exists(files.certificate) || !std::filesystem::exists(files.key)) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        makePair(files, hostName);
    }
    return files;
}

std::string fingerprintOf(const std::filesystem::path& certificate) {
    File file(std::fopen(certificate.c_str(), "r"));
    check(file != nullptr, "cannot read the certificate file");
    Cert cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    check(cert != nullptr, "not a PEM certificate");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    // Set by X509_digest: 32 for SHA-256, so only that part of the larger buffer is used.
    unsigned int length = 0;
    check(X509_digest(cert.get(), EVP_sha256(), digest.data(), &length) == 1, "cannot digest");
    return format::lowerHex({digest.data(), length});
}

}  // namespace hub

#pragma once
// The hub's TLS identity: the certificate and key files given, or a
// self-signed pair made on first start and kept beside the hub's data.

#include <filesystem>
#include <string>

namespace hub {

struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// cert.pem and key.pem in `folder`, made when missing: an EC P-256 key (0600)
// and a ten-year certificate for `hostName`, localhost and the loopback addresses.
TlsFiles selfSignedIn(const std::filesystem::path& folder, const std::string& hostName);

// Lower-case hex SHA-256 of the certificate's DER: the pin for hub.json.
std::string fingerprintOf(const std::filesystem::path& certificate);

}  // namespace hub

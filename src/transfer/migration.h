#pragma once
// The otpauth-migration://offline links phone authenticators use to move
// their codes: the Base64 of a protobuf payload in the "data" parameter,
// shown as one QR code or as a batch of several, each naming its index and
// the batch size. The payload is read by the protobuf library's generated
// reader.
//
// Thread rules: plain functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/incoming.h"

namespace transfer {

// One link of a batch, read.
struct MigrationPart {
    int64_t batchId = 0;
    int64_t index = 0;  // from 0
    int64_t size = 1;   // how many links the batch has
    Incoming found;     // its codes and what it skipped
};

// Reads one link. A TOTP entry becomes a code item (period 30, as the format
// has no other); an HOTP entry is skipped. Throws VaultError migrationDamaged
// for a link without data, data that is not Base64, a payload the protobuf
// reader refuses, text that is not UTF-8 or an entry without a secret.
MigrationPart readMigrationLink(std::string_view link);

// Joins the parts read from several links (in any order, repeats allowed):
// every batch must be whole, or VaultError migrationPartsMissing lists the
// missing parts ("частей 2 и 4 из 4", counted from 1).
void gatherMigration(std::vector<MigrationPart> parts, Incoming& into);

}  // namespace transfer

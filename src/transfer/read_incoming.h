#pragma once
// The one entry of every import: recognises each file's format from its
// content (never from its name) and reads it. Files may be CSV, the JSON and
// XML exports of transfer/export_readers.h, lists of otpauth:// and
// otpauth-migration:// links, or images of such links' QR codes; the parts
// of a migration batch may come in several files. Nothing is saved here: the
// caller shows the summary, then hands the items to Vault::importItems.
//
// Thread rules: plain functions; any thread.

#include <string>
#include <vector>

#include "transfer/incoming.h"

namespace platform {
class QrReader;
}

namespace transfer {

// One file given to an import, as its bytes.
struct IncomingFile {
    std::string name;
    std::string content;
};

// Everything the files hold. Throws VaultError: emptyFile, unknownFormat,
// isBackup (a Vault backup goes through restore), encryptedExport, noQrCode
// (an image without a readable code), importDamaged, migrationDamaged,
// migrationPartsMissing, the CSV reader's errors, or nothingToImport when the
// files hold neither items nor entries left out.
Incoming readIncoming(const std::vector<IncomingFile>& files, const platform::QrReader& qr);

}  // namespace transfer

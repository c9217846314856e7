#include "transfer/read_incoming.h"

#include "format/outside_json.h"
#include "format/utf8.h"
#include "format/vault_file.h"
#include "platform/qr_reader.h"
#include "transfer/code_links.h"
#include "transfer/export_readers.h"
#include "transfer/migration.h"
#include "vault/vault.h"

namespace transfer {

namespace {

bool isImage(std::string_view bytes) {
    // A bitmap's "BM" alone could start a CSV header; its reserved bytes are zero.
    const bool bitmap = bytes.starts_with("BM") && bytes.size() > 14 &&
                        bytes.substr(6, 4) == std::string_view("\0\0\0\0", 4);
    return bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
           bytes.starts_with("GIF8") || bitmap;
}

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.starts_with(mark) ? text.substr(mark.size()) : text;
}

char firstVisible(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c;
        }
    }
    return '\0';
}

void readJsonExport(std::string_view text, Incoming& into) {
    const nlohmann::json document = format::parseOutsideJson(text);
    if (document.is_discarded()) {
        throw VaultError(Message::importDamaged, "JSON не читается");
    }
    using format::keyOf, format::storedFields;
    if (document.is_object() && document.contains(keyOf(storedFields, &Stored::meta)) &&
        document.contains(keyOf(storedFields, &Stored::entries))) {
        throw VaultError(Message::isBackup);
    }
    if (looksLikeAuthenticatorJson(document)) {
        readAuthenticatorJson(document, into);
    } else if (looksLikeManagerJson(document)) {
        readManagerJson(document, into);
    } else {
        throw VaultError(Message::unknownFormat);
    }
}

// Logins from CSV, when the first line reads as a CSV header at all.
void readCsv(std::string_view text, Incoming& into) {
    std::string_view header = text.substr(0, text.find('\n'));
    if (header.find(',') == std::string_view::npos) {
        throw VaultError(Message::unknownFormat);
    }
    into.found(Format::csv);
    for (nlohmann::json& login : Vault::csvLogins(text)) {
        into.items.push_back(std::move(login));
    }
}

void readFile(const IncomingFile& file, const platform::QrReader& qr, Incoming& into,
              std::vector<MigrationPart>& parts) {
    std::string decoded;
    std::string_view text = file.content;
    if (isImage(text)) {
        auto found = qr.readImage(text);
        if (!found) {
            throw VaultError(Message::noQrCode);
        }
        decoded = std::move(*found);
        text = decoded;
    }
    text = withoutByteOrderMark(text);
    const char first = firstVisible(text);
    if (first == '\0') {
        throw VaultError(Message::emptyFile);
    }
    if (looksLikeLinks(text)) {
        for (std::string_view link : readCodeLinks(text, into)) {
            parts.push_back(readMigrationLink(link));
        }
    } else if (looksLikeKeepassXml(text)) {
        readKeepassXml(text, into);
    } else if (first == '{' || first == '[') {
        readJsonExport(text, into);
    } else if (first == '<') {
        throw VaultError(Message::unknownFormat);
    } else {
        readCsv(text, into);
    }
}

}  // namespace

Incoming readIncoming(const std::vector<IncomingFile>& files, const platform::QrReader& qr) {
    Incoming into;
    std::vector<MigrationPart> parts;
    for (const IncomingFile& file : files) {
        readFile(file, qr, into, parts);
    }
    gatherMigration(std::move(parts), into);
    const auto notText = [] {
        return VaultError(Message::importDamaged, "текст не в кодировке UTF-8");
    };
    try {
        for (const nlohmann::json& item : into.items) {
            (void)item.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        }
    } catch (const nlohmann::json::type_error&) {
        throw notText();
    }
    // A skipped entry is shown by its name and reason, which quote the file.
    for (const Skipped& entry : into.skipped) {
        if (!validUtf8(entry.name) || !validUtf8(entry.reason)) {
            throw notText();
        }
    }
    if (into.items.empty() && into.skipped.empty()) {
        throw VaultError(Message::nothingToImport);
    }
    return into;
}

}  // namespace transfer

// The unencrypted JSON export of the server-based password manager: folders,
// and items of numbered types (1 login, 2 secure note, 3 card, 4 identity,
// 5 SSH key), of which logins and notes come in.

#include <map>

#include <nlohmann/json.hpp>

#include "codes/totp.h"
#include "format/json_fields.h"
#include "format/vault_item.h"
#include "transfer/export_readers.h"

namespace transfer {

using format::integerField;
using format::textField;
using nlohmann::json;

namespace {

constexpr int64_t loginType = 1;
constexpr int64_t noteType = 2;

std::string kindName(int64_t type) {
    switch (type) {
        case 3:
            return "банковская карта";
        case 4:
            return "личные данные";
        case 5:
            return "SSH-ключ";
        default:
            return "тип " + std::to_string(type);
    }
}

// The item's notes, then what has no field of its own in a Vault item: the
// other addresses, the custom fields and the folder.
std::string notesOf(const json& item, const json& login,
                    const std::map<std::string, std::string>& folders) {
    std::string notes = textField(item, "notes");
    auto uris = login.find("uris");
    if (uris != login.end() && uris->is_array()) {
        for (size_t i = 1; i < uris->size(); ++i) {
            if (std::string uri = textField((*uris)[i], "uri"); !uri.empty()) {
                appendLine(notes, "Адрес: " + uri);
            }
        }
    }
    auto fields = item.find("fields");
    if (fields != item.end() && fields->is_array()) {
        for (const json& field : *fields) {
            appendLine(notes, textField(field, "name") + ": " + textField(field, "value"));
        }
    }
    auto folder = folders.find(textField(item, "folderId"));
    if (folder != folders.end() && !folder->second.empty()) {
        appendLine(notes, "Папка: " + folder->second);
    }
    return notes;
}

std::string firstUri(const json& login) {
    auto uris = login.find("uris");
    return uris != login.end() && uris->is_array() && !uris->empty()
               ? textField(uris->front(), "uri")
               : std::string();
}

// When the password got its present value: its revision date, which stays
// null until the password first changes (then the item's creation); an
// export without that field gives the item's last change, which is no earlier.
std::optional<int64_t> passwordSetAt(const json& item, const json& login) {
    if (auto revised = login.find("passwordRevisionDate"); revised != login.end()) {
        return isoTimeMs(revised->is_string() ? textField(login, "passwordRevisionDate")
                                              : textField(item, "creationDate"));
    }
    return isoTimeMs(textField(item, "revisionDate"));
}

}  // namespace

bool looksLikeManagerJson(const json& document) {
    return document.is_object() && document.contains("items") &&
           (document.contains("encrypted") || document.contains("folders"));
}

void readManagerJson(const json& document, Incoming& into) {
    if (format::booleanField(document, "encrypted", false) ||
        format::booleanField(document, "passwordProtected", false)) {
        throw VaultError(Message::encryptedExport);
    }
    const json& items = document["items"];
    if (!items.is_array()) {
        throw VaultError(Message::importDamaged, "нет списка записей");
    }
    into.found(Format::managerJson);
    std::map<std::string, std::string> folders;
    if (auto list = document.find("folders"); list != document.end() && list->is_array()) {
        for (const json& folder : *list) {
            folders[textField(folder, "id")] = textField(folder, "name");
        }
    }
    for (const json& item : items) {
        const int64_t type = integerField(item, "type", 0);
        const std::string title = textField(item, "name");
        if (type == noteType) {
            into.items.push_back(format::item::note(title, notesOf(item, json::object(), folders)));
            continue;
        }
        if (type != loginType) {
            into.skip(title, Message::skippedKind, kindName(type));
            continue;
        }
        const json login = format::objectField(item, "login");
        const std::string user = textField(login, "username");
        into.items.push_back(format::item::login({.title = title,
                                                  .user = user,
                                                  .password = textField(login, "password"),
                                                  .url = firstUri(login),
                                                  .notes = notesOf(item, login, folders)}));
        keepPasswordChange(into.items.back(), passwordSetAt(item, login));
        if (std::string code = textField(login, "totp"); !code.empty()) {
            addLoginCode(code, title, user, into);
        }
    }
}

void addLoginCode(std::string_view code, std::string_view title, std::string_view user,
                  Incoming& into) {
    CodeFields fields{std::string(title), std::string(user), std::string(code)};
    if (code.starts_with("otpauth://")) {
        if (code.starts_with("otpauth://hotp")) {
            into.skip(codeName(title, user), Message::skippedCounterCode);
            return;
        }
        auto parsed = totp::parseLink(code);
        if (!parsed) {
            throw VaultError(Message::importDamaged,
                             "у записи «" + std::string(title) + "» ссылка кода не читается");
        }
        fields = std::move(*parsed);
        if (fields.issuer.empty()) {
            fields.issuer = title;
        }
        if (fields.account.empty()) {
            fields.account = user;
        }
    } else if (code.find("://") != std::string_view::npos) {
        into.skip(codeName(title, user), Message::skippedKind,
                  std::string(code.substr(0, code.find("://"))));
        return;
    }
    addCode(fields, into);
}

}  // namespace transfer

// The XML export of KeePass 2: groups of entries, each entry a list of
// key/value strings (Title, UserName, Password, URL, Notes, and fields of the
// user's own, among them "otp" with a one-time-code link), with its earlier
// versions under History and its times under Times. The values of an export
// are in the clear.

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "format/base64.h"
#include "format/vault_item.h"
#include "transfer/export_readers.h"

namespace transfer {

namespace {

constexpr std::string_view standardKeys[] = {"Title", "UserName", "Password", "URL", "Notes"};

struct Fields {
    std::map<std::string, std::string> values;  // by key, in key order
    std::string get(const std::string& key) const {
        auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }
};

Fields fieldsOf(const pugi::xml_node& entry) {
    Fields fields;
    for (const pugi::xml_node& string : entry.children("String")) {
        const pugi::xml_node value = string.child("Value");
        if (value.attribute("Protected").as_bool()) {
            // Values sealed under the database's stream key: a database file's
            // inner XML, not an export.
            throw VaultError(Message::encryptedExport);
        }
        fields.values[string.child_value("Key")] = value.child_value();
    }
    return fields;
}

bool isStandard(std::string_view key) {
    return std::find(std::begin(standardKeys), std::end(standardKeys), key) !=
               std::end(standardKeys) ||
           key == "otp" || key.starts_with("TimeOtp-");
}

// Stands for a secret that does not decode, so that the code reader reports it.
constexpr const char* invalidSecret = "!";

std::optional<std::vector<uint8_t>> hexBytes(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The secret of KeePass's own one-time-code fields, as Base32.
std::string timeOtpSecret(const Fields& fields) {
    if (std::string base32 = fields.get("TimeOtp-Secret-Base32"); !base32.empty()) {
        return base32;
    }
    auto encoded = [](std::span<const uint8_t> bytes) { return base32Text(bytes); };
    if (std::string text = fields.get("TimeOtp-Secret"); !text.empty()) {
        return encoded({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    if (std::string hex = fields.get("TimeOtp-Secret-Hex"); !hex.empty()) {
        auto bytes = hexBytes(hex);
        return bytes ? encoded(*bytes) : invalidSecret;
    }
    if (std::string base64 = fields.get("TimeOtp-Secret-Base64"); !base64.empty()) {
        auto bytes = base64Decode(base64);
        return bytes ? encoded(*bytes) : invalidSecret;
    }
    return {};
}

void addTimeOtp(const Fields& fields, const std::string& title, const std::string& user,
                Incoming& into) {
    CodeFields code{title, user, timeOtpSecret(fields)};
    if (code.secret.empty()) {
        return;
    }
    std::string algo = fields.get("TimeOtp-Algorithm");  // "HMAC-SHA-256"
    code.algo = algo.starts_with("HMAC-") ? algo.substr(5) : algo;
    auto number = [&](const char* key, int64_t fallback) {
        std::string text = fields.get(key);
        char* end = nullptr;
        long long value = std::strtoll(text.c_str(), &end, 10);
        return text.empty() || *end != '\0' ? fallback : static_cast<int64_t>(value);
    };
    code.digits = number("TimeOtp-Length", 6);
    code.period = number("TimeOtp-Period", 30);
    addCode(code, into);
}

// Deeper groups than anyone makes: the file is damaged or hostile.
constexpr int deepestGroup = 64;

// A time of an entry's Times: ISO 8601 in an export, or (KDBX 4) Base64 of
// the seconds since 0001-01-01 as 8 bytes, least significant first.
std::optional<int64_t> keepassTime(std::string_view text) {
    if (auto iso = isoTimeMs(text)) {
        return iso;
    }
    auto bytes = base64Decode(text);
    if (!bytes || bytes->size() != 8) {
        return std::nullopt;
    }
    uint64_t seconds = 0;
    for (size_t i = 8; i-- > 0;) {
        seconds = seconds << 8 | (*bytes)[i];
    }
    constexpr uint64_t yearOneTo1970 = 62135596800;
    constexpr uint64_t latestSeconds = uint64_t(INT64_MAX / 1000);
    if (seconds <= yearOneTo1970 || seconds - yearOneTo1970 > latestSeconds) {
        return std::nullopt;
    }
    return int64_t(seconds - yearOneTo1970) * 1000;
}

std::optional<int64_t> changedAt(const pugi::xml_node& entry) {
    return keepassTime(entry.child("Times").child_value("LastModificationTime"));
}

// When the password got its present value: the change time of the earliest
// of the latest versions that have it (History holds the earlier versions,
// each with the time it was saved).
std::optional<int64_t> passwordSetAt(const pugi::xml_node& entry, const std::string& pass) {
    std::optional<int64_t> set = changedAt(entry);
    if (!set) {
        return std::nullopt;
    }
    std::vector<std::pair<int64_t, bool>> versions;  // saved, has the same password
    for (const pugi::xml_node& old : entry.child("History").children("Entry")) {
        if (auto saved = changedAt(old)) {
            versions.emplace_back(*saved, fieldsOf(old).get("Password") == pass);
        }
    }
    std::sort(versions.begin(), versions.end());
    for (auto version = versions.rbegin();
         version != versions.rend() && version->second && version->first <= *set; ++version) {
        set = version->first;
    }
    return set;
}

struct Walk {
    std::string recycleBin;
    Incoming& into;

    void group(const pugi::xml_node& node, const std::string& path, bool recycled, int depth = 0) {
        if (depth > deepestGroup) {
            throw VaultError(Message::importDamaged, "слишком глубокая вложенность групп");
        }
        recycled = recycled || (!recycleBin.empty() && recycleBin == node.child_value("UUID"));
        for (const pugi::xml_node& entry : node.children("Entry")) {
            this->entry(entry, path, recycled);
        }
        for (const pugi::xml_node& child : node.children("Group")) {
            const std::string name = child.child_value("Name");
            group(child, path.empty() ? name : path + " / " + name, recycled, depth + 1);
        }
    }

    void entry(const pugi::xml_node& node, const std::string& path, bool recycled) {
        const Fields fields = fieldsOf(node);
        const std::string title = fields.get("Title");
        const std::string user = fields.get("UserName");
        if (recycled) {
            into.skip(title, Message::skippedRecycled);
            return;
        }
        std::string notes = fields.get("Notes");
        for (const auto& [key, value] : fields.values) {
            if (!isStandard(key)) {
                appendLine(notes, key + ": " + value);
            }
        }
        if (!path.empty()) {
            appendLine(notes, "Группа: " + path);
        }
        const std::string pass = fields.get("Password");
        const std::string url = fields.get("URL");
        if (user.empty() && pass.empty() && url.empty() && !fields.get("Notes").empty()) {
            into.items.push_back(format::item::note(title, notes));
        } else {
            into.items.push_back(format::item::login(
                {.title = title, .user = user, .password = pass, .url = url, .notes = notes}));
            keepPasswordChange(into.items.back(), passwordSetAt(node, pass));
        }
        if (std::string otp = fields.get("otp"); !otp.empty()) {
            addLoginCode(otp, title, user, into);
        } else {
            addTimeOtp(fields, title, user, into);
        }
    }
};

}  // namespace

bool looksLikeKeepassXml(std::string_view text) {
    // The root element's name, after the declaration, comments and white space.
    size_t at = 0;
    while (at < text.size()) {
        at = text.find('<', at);
        if (at == std::string_view::npos || at + 1 >= text.size()) {
            return false;
        }
        if (text[at + 1] == '?' || text[at + 1] == '!') {
            at = text.find('>', at);
            continue;
        }
        return text.substr(at + 1).starts_with("KeePassFile");
    }
    return false;
}

void readKeepassXml(std::string_view text, Incoming& into) {
    pugi::xml_document document;
    // Whitespace-only values (a password of spaces) are values too.
    const pugi::xml_parse_result result = document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
        pugi::encoding_utf8);
    const pugi::xml_node root = document.child("KeePassFile");
    if (!result || !root) {
        throw VaultError(Message::importDamaged, "XML не читается");
    }
    into.found(Format::keepassXml);
    Walk walk{root.child("Meta").child_value("RecycleBinUUID"), into};
    // The top group is the database itself: its name is no group of the user's.
    for (const pugi::xml_node& top : root.child("Root").children("Group")) {
        walk.group(top, "", false);
    }
}

}  // namespace transfer

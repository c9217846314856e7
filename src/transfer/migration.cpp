#include "transfer/migration.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "format/base64.h"
#include "format/unicode.h"
#include "format/uri.h"
#include "format/utf8.h"
#include "transfer/migration_payload.pb-c.h"

namespace transfer {

namespace {

using Payload = Transfer__MigrationPayload;
using Parameters = Transfer__MigrationPayload__OtpParameters;

// More parts than any phone shows for one move: the link is damaged.
constexpr int64_t largestBatch = 1000;

// The decoder stores whatever number the payload holds in an enum field, known
// or not, so the field is read as the integer it is.
template <typename Enum>
int enumValue(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

[[noreturn]] void damaged(std::string what) {
    throw VaultError(Message::migrationDamaged, std::move(what));
}

// Base64 as links carry it: standard or URL-safe alphabet, padded or not.
std::optional<std::vector<uint8_t>> decodeData(std::string_view data) {
    std::string text;
    for (char c : data) {
        if (c == ' ' || c == '\n' || c == '\r') {
            continue;
        }
        text += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (text.size() % 4 != 0) {
        text += '=';
    }
    return base64Decode(text);
}

std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

void readEntry(const Parameters& entry, size_t number, Incoming& into) {
    const std::string_view name = entry.name ? entry.name : "";
    std::string issuer = entry.issuer ? entry.issuer : "";
    if (!validUtf8(name) || !validUtf8(issuer)) {
        damaged("имя кода " + std::to_string(number) + " не в кодировке UTF-8");
    }
    // The name is often "Issuer:account", with the issuer repeated.
    std::string account(trimmedSpaces(name));
    if (auto colon = name.find(':'); colon != std::string_view::npos) {
        std::string_view prefix = trimmedSpaces(name.substr(0, colon));
        if (issuer.empty() || prefix == issuer) {
            issuer = issuer.empty() ? std::string(prefix) : issuer;
            account = trimmedSpaces(name.substr(colon + 1));
        }
    }
    const std::string shown = codeName(issuer, account);
    if (entry.secret.len == 0) {
        damaged("у кода «" + shown + "» нет секрета");
    }
    if (enumValue(entry.type) == TRANSFER__MIGRATION_PAYLOAD__OTP_TYPE__OTP_TYPE_HOTP) {
        into.skip(shown, Message::skippedCounterCode);
        return;
    }
    CodeFields fields{issuer, account, base32Text({entry.secret.data, entry.secret.len})};
    switch (enumValue(entry.algorithm)) {
        case TRANSFER__MIGRATION_PAYLOAD__ALGORITHM__ALGORITHM_SHA256:
            fields.algo = "SHA256";
            break;
        case TRANSFER__MIGRATION_PAYLOAD__ALGORITHM__ALGORITHM_SHA512:
            fields.algo = "SHA512";
            break;
        case TRANSFER__MIGRATION_PAYLOAD__ALGORITHM__ALGORITHM_MD5:
            fields.algo = "MD5";
            break;
        default:
            fields.algo = "SHA1";
    }
    fields.digits =
        enumValue(entry.digits) == TRANSFER__MIGRATION_PAYLOAD__DIGIT_COUNT__DIGIT_COUNT_EIGHT ? 8
                                                                                               : 6;
    addCode(fields, into);
}

std::string partList(const std::vector<int64_t>& missing, int64_t size) {
    std::string out = missing.size() == 1 ? "части " : "частей ";
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            out += i + 1 == missing.size() ? " и " : ", ";
        }
        out += std::to_string(missing[i] + 1);
    }
    return out + " из " + std::to_string(size);
}

}  // namespace

MigrationPart readMigrationLink(std::string_view link) {
    auto uri = Uri::parse(trimmedSpaces(link));
    if (!uri || unicode::lowercase(uri->scheme) != "otpauth-migration") {
        damaged("это не ссылка otpauth-migration://");
    }
    std::optional<std::string> data;
    for (auto& item : uri->queryItems()) {
        if (item.name == "data" && item.value) {
            data = std::move(item.value);
        }
    }
    if (!data || data->empty()) {
        damaged("в ссылке нет данных");
    }
    auto bytes = decodeData(*data);
    if (!bytes) {
        damaged("данные не в Base64");
    }
    std::unique_ptr<Payload, void (*)(Payload*)> payload(
        transfer__migration_payload__unpack(nullptr, bytes->size(), bytes->data()),
        [](Payload* p) { transfer__migration_payload__free_unpacked(p, nullptr); });
    if (!payload) {
        damaged("данные не читаются");
    }
    MigrationPart part;
    part.batchId = payload->batch_id;
    part.size = std::max<int64_t>(payload->batch_size, 1);
    part.index = payload->batch_index;
    if (part.size > largestBatch || part.index < 0 || part.index >= part.size) {
        damaged("номер части вне пакета");
    }
    part.found.found(Format::migration);
    for (size_t i = 0; i < payload->n_otp_parameters; ++i) {
        readEntry(*payload->otp_parameters[i], i + 1, part.found);
    }
    return part;
}

void gatherMigration(std::vector<MigrationPart> parts, Incoming& into) {
    // Each batch once per index, whatever order and repeats the links came in.
    std::map<int64_t, std::map<int64_t, MigrationPart*>> batches;
    std::map<int64_t, int64_t> sizes;
    for (MigrationPart& part : parts) {
        batches[part.batchId].try_emplace(part.index, &part);
        sizes[part.batchId] = std::max(sizes[part.batchId], part.size);
    }
    for (const auto& [id, indexes] : batches) {
        std::vector<int64_t> missing;
        for (int64_t i = 0; i < sizes[id]; ++i) {
            if (!indexes.contains(i)) {
                missing.push_back(i);
            }
        }
        if (!missing.empty()) {
            throw VaultError(Message::migrationPartsMissing, partList(missing, sizes[id]));
        }
    }
    for (auto& [id, indexes] : batches) {
        for (auto& [index, part] : indexes) {
            into.found(Format::migration);
            std::move(part->found.items.begin(), part->found.items.end(),
                      std::back_inserter(into.items));
            std::move(part->found.skipped.begin(), part->found.skipped.end(),
                      std::back_inserter(into.skipped));
        }
    }
}

}  // namespace transfer

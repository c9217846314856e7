// CSV exchange of login items: a lenient reader, the importer that recognises
// the columns of common password-manager and browser exports, and the exporter.

#include <algorithm>
#include <array>
#include <optional>

#include "format/unicode.h"
#include "format/vault_item.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

using Row = std::vector<std::string>;

// Item fields and the header names that stand for them, in the order tried.
struct Column {
    std::string_view field;
    std::vector<std::string_view> aliases;
};

const std::array<Column, 5> columns = {{
    {format::item::passwordKey, {"password", "login_password"}},
    {format::item::titleKey, {"name", "title", "login_name"}},
    {format::item::urlKey, {"url", "login_uri", "website"}},
    {format::item::userKey, {"username", "login_username", "user"}},
    {format::item::notesKey, {"note", "notes"}},
}};

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool hasContent(const Row& row) {
    return std::any_of(row.begin(), row.end(), [](const std::string& f) { return !f.empty(); });
}

// The first header position of the first alias present in the header.
std::optional<size_t> findColumn(const Row& header, const Column& column) {
    for (std::string_view alias : column.aliases) {
        auto it = std::find(header.begin(), header.end(), alias);
        if (it != header.end()) {
            return static_cast<size_t>(it - header.begin());
        }
    }
    return std::nullopt;
}

void appendQuoted(std::string& out, std::string_view value) {
    out += '"';
    for (char c : value) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

}  // namespace

std::vector<std::vector<std::string>> Vault::parseCSV(std::string_view text) {
    // Spreadsheet programs put a byte-order mark in front; left in, it would
    // become part of the first header name.
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false;
    auto endRow = [&] {
        row.push_back(std::move(field));
        field.clear();
        if (hasContent(row)) {
            rows.push_back(std::move(row));
        }
        row.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // CR LF reads as LF
        }
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            endRow();
        } else {
            field += c;
        }
    }
    endRow();
    return rows;
}

std::vector<nlohmann::json> Vault::csvLogins(std::string_view text) {
    std::vector<Row> rows = parseCSV(text);
    if (rows.empty()) {
        throw VaultError(Message::emptyFile);
    }
    Row header = rows.front();
    for (auto& name : header) {
        name = unicode::lowercase(name);
    }
    std::array<std::optional<size_t>, columns.size()> positions;
    for (size_t i = 0; i < columns.size(); ++i) {
        positions[i] = findColumn(header, columns[i]);
    }
    if (!positions[0]) {
        throw VaultError(Message::noPasswordColumn);
    }
    std::vector<nlohmann::json> logins;
    for (size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        auto value = [&](size_t column) -> std::string {
            auto position = positions[column];
            return position && *position < row.size() ? row[*position] : std::string();
        };
        std::string pass = value(0), title = value(1), url = value(2), user = value(3);
        if (pass.empty() && user.empty()) {
            continue;
        }
        logins.push_back(format::item::login({.title = title.empty() ? url : title,
                                              .user = user,
                                              .password = pass,
                                              .url = url,
                                              .notes = value(4)}));
    }
    return logins;
}

int64_t Vault::importCSV(std::string_view text) {
    std::vector<nlohmann::json> logins = csvLogins(text);
    // Every row goes through the same steps as save, but the file is written
    // once at the end (or, when a row fails, once with the rows before it). A
    // write that fails takes back every row of this import.
    std::vector<SavedEntry> saves;
    EntryIndex index(stored_.entries);
    auto writeOrUndo = [&] {
        if (!saves.empty()) {
            persistOrUndo([&] { undoSaves(saves); });
        }
    };
    try {
        for (nlohmann::json& login : logins) {
            saves.push_back(saveInMemory(std::move(login), &index));
        }
    } catch (...) {
        writeOrUndo();
        throw;
    }
    writeOrUndo();
    return static_cast<int64_t>(saves.size());
}

std::string Vault::exportCSV() const {
    std::string out = "name,url,username,password,note\n";
    for (const ListedItem& item : list()) {
        if (item.field(format::item::typeKey) != format::item::loginType) {
            continue;
        }
        bool first = true;
        using namespace format::item;
        for (std::string_view key : {titleKey, urlKey, userKey, passwordKey, notesKey}) {
            if (!first) {
                out += ',';
            }
            first = false;
            appendQuoted(out, item.field(key));
        }
        out += '\n';
    }
    return out;
}

/*
 * Checks CSV parsing, the import of logins into a vault and their export. An import parses the
 * text into rows, lets the first row pick the columns by name, turns later rows into sealed logins
 * and writes the file once at the end. The tests compare the listed items with expected logins,
 * often again in a reopened vault to prove that the file holds them too. Failure tests pin down
 * what remains when the vault is locked, a row is bad or the write fails.
 */
#include "failure_of.h"
#include "item_vault.h"

namespace {

using nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

std::string fixture(const std::string& name) {
    return readFile(std::filesystem::path(VAULT_TEST_FIXTURES) / name);
}

// The imported fields of every listed item, in list order.
std::vector<json> logins(const Vault& vault) {
    std::vector<json> out;
    for (json item : listedValues(vault)) {
        // These fields do not come from the CSV row, so they must go before a comparison with
        // login() can succeed.
        item.erase("id");
        item.erase("coll");
        item.erase("updated");
        out.push_back(item);
    }
    return out;
}

// Fields without a value are empty strings rather than absent keys, because an imported login
// carries all six keys.
json login(const char* title, const char* user, const char* pass, const char* url,
           const char* notes) {
    return {{"t", "login"}, {"title", title}, {"user", user},
            {"pass", pass}, {"url", url},     {"notes", notes}};
}

TEST(ParseCsv, ReadsQuotesLineEndsAndRaggedRows) {
    struct Case {
        const char* text;
        Rows rows;
    };
    // Rows whose cells are all empty vanish, and rows keep their own length. Quotes may open in
    // mid-cell, so ab"c,d"e is the one cell abc,de, and an unclosed quote runs to the end of the
    // text. CRLF becomes LF even inside quotes, while a lone CR stays as data. A leading byte
    // order mark is dropped, or the first header name would not match.
    const Case cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a\n\n,,\nb\n", {{"a"}, {"b"}}},
        {"\"x,y\",\"line\r\nbreak\",\"say \"\"hi\"\"\"\n", {{"x,y", "line\nbreak", "say \"hi\""}}},
        {"ab\"c,d\"e,f\n", {{"abc,de", "f"}}},
        {"a,\"open,\nstill", {{"a", "open,\nstill"}}},
        {"a\rb,c\n", {{"a\rb", "c"}}},
        {"\"\"\"\",\"\"\n", {{"\"", ""}}},
        {"a,b,c\nd\n", {{"a", "b", "c"}, {"d"}}},
        {"\xEF\xBB\xBFname,password\n", {{"name", "password"}}},
        {"", {}},
        {"\n\r\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vault::parseCSV(c.text), c.rows) << c.text;
    }
}

class CsvTest : public ItemVaultTest {};

TEST_F(CsvTest, ImportsBrowserExports) {
    EXPECT_EQ(vault->importCSV(fixture("browser_export.csv")), 3);
    const std::vector<json> expected = {
        login("Example", "alice@example.com", "s3cret!", "https://example.com/login", ""),
        login("No name", "bob", "pa,ss\"word", "https://bank.example", "remember"),
        login("https://untitled.example", "carol", "x", "https://untitled.example", ""),
    };
    EXPECT_EQ(logins(*vault), expected);
    EXPECT_EQ(logins(reopened()), expected);
}

// A row with a user but no password is still a login worth importing. The line break inside the
// quoted notes must arrive as a plain LF.
TEST_F(CsvTest, ImportsQuotedExportsWithCrLfLineEnds) {
    EXPECT_EQ(vault->importCSV(fixture("quoted_crlf_export.csv")), 2);
    EXPECT_EQ(logins(*vault),
              (std::vector<json>{
                  login("Mail", "dave", "p1", "https://mail.example", "line one\nline two"),
                  login("Only user", "erin", "", "", ""),
              }));
}

TEST_F(CsvTest, ImportsLoginFieldExports) {
    EXPECT_EQ(vault->importCSV(fixture("login_fields_export.csv")), 1);
    EXPECT_EQ(logins(*vault), std::vector<json>{login("Git", "frank", "hunter2",
                                                      "https://git.example", "multi\nline")});
}

TEST_F(CsvTest, HeaderNamesPickColumnsByAliasOrder) {
    struct Case {
        const char* text;
        json item;
    };
    // Header case is ignored, and rank among the aliases beats position: "username" wins over an
    // earlier "user", and "name" over an earlier "title". Of two equal headers the first counts.
    // Names are not trimmed, so " name" matches nothing. Without a name the URL becomes the title,
    // and cells absent from a short row read as empty.
    const Case cases[] = {
        {"TITLE,Name,PassWord\nt,n,p\n", login("n", "", "p", "", "")},
        {"password,login_password,user,username\np1,p2,u1,u2\n", login("", "u2", "p1", "", "")},
        {"password,password,notes,note\np1,p2,n1,n2\n", login("", "", "p1", "", "n2")},
        {"website,password\nw,p\n", login("w", "", "p", "w", "")},
        {"password,name,url\np\n", login("", "", "p", "", "")},
        {"password, name\np,x\n", login("", "", "p", "", "")},
    };
    for (const auto& c : cases) {
        // The cases share one vault, so each import must add exactly one item, at the end of the
        // list.
        const size_t before = vault->list().size();
        EXPECT_EQ(vault->importCSV(c.text), 1) << c.text;
        auto items = logins(*vault);
        ASSERT_EQ(items.size(), before + 1);
        EXPECT_EQ(items.back(), c.item) << c.text;
    }
}

TEST_F(CsvTest, RefusesEmptyTextAndHeadersWithoutPassword) {
    // None of these texts leaves a row that could serve as header, which is told apart from a
    // header without a password column.
    for (const char* text : {"", "\n\n", ",,\r\n", "\xEF\xBB\xBF"}) {
        EXPECT_EQ(failureOf([&] { vault->importCSV(text); }), Message::emptyFile);
    }
    for (const char* text : {"name,url\na,b\n", " password\nx\n", "pass\nx\n"}) {
        EXPECT_EQ(failureOf([&] { vault->importCSV(text); }), Message::noPasswordColumn);
    }
    // Rows with neither user nor password are skipped without an error, quoted or not.
    EXPECT_EQ(vault->importCSV("password,username\n,\n\"\",\"\"\n"), 0);
    EXPECT_TRUE(vault->list().empty());
}

TEST_F(CsvTest, ImportOnALockedVaultFailsAtItsFirstRow) {
    vault->lock();
    // A header alone saves nothing, so the lock goes unnoticed; the first row to be saved is what
    // fails.
    EXPECT_EQ(vault->importCSV("password\n"), 0);
    EXPECT_EQ(failureOf([&] { vault->importCSV("password\nx\n"); }), Message::vaultLocked);
    EXPECT_TRUE(vault->stored().entries.empty());
}

// A row that cannot be saved stops the import; the rows before it are written.
TEST_F(CsvTest, FailedRowKeepsAndWritesTheRowsBeforeIt) {
    // The byte 0xFF never occurs in UTF-8, so the third row fails after two good ones, and "after"
    // is never reached.
    const std::string text = "name,password\nfirst,1\nsecond,2\nbad,\xFF\nafter,3\n";
    EXPECT_EQ(failureOf([&] { vault->importCSV(text); }), Message::itemNotUtf8);
    const std::vector<json> saved = {login("first", "", "1", "", ""),
                                     login("second", "", "2", "", "")};
    EXPECT_EQ(logins(*vault), saved);
    EXPECT_EQ(logins(reopened()), saved);
}

// The import writes once, after the last row (or the last row before a
// failing one); when that write fails, nothing of the import stays.
TEST_F(CsvTest, FailedWriteKeepsNothingOfTheImport) {
    // With an item already present, undoing the import must restore the earlier state and not
    // merely empty the vault.
    vault->save({{"t", "note"}, {"id", "n"}});
    const Stored stored = vault->stored();
    const auto view = vault->plain();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // the file's place is taken by a folder
    // The first text fails only at the final write. The second meets a bad row first, then fails
    // to write the good row before it, and the write failure is the one reported.
    for (const char* text : {"name,password\na,1\nb,2\nc,3\n", "name,password\na,1\nbad,\xFF\n"}) {
        EXPECT_EQ(failureOf([&] { vault->importCSV(text); }), Message::writeFailed);
        EXPECT_EQ(vault->stored(), stored);
        EXPECT_EQ(vault->plain(), view);
    }
}

TEST_F(CsvTest, ImportedRowsAreSealedLikeSavedItems) {
    vault->importCSV("name,password\na,1\nb,2\n");
    for (const Entry& e : vault->stored().entries) {
        EXPECT_EQ(e.coll, "vault");
        EXPECT_TRUE(e.dirty);
        EXPECT_EQ(e.seq, 0);
        EXPECT_EQ(e.id.size(), 24u);
        // Opens the blob directly with the key and the entry's own id as associated data, which
        // proves what is stored and that it is bound to that id.
        auto bytes = crypto::open(e.blob, sampleHeader().key, e.id + "|vault");
        EXPECT_EQ(json::parse(bytes.begin(), bytes.end())["t"], "login");
    }
    EXPECT_EQ(vault->stored().entries.size(), 2u);
}

TEST_F(CsvTest, ExportsLoginsQuotedAndImportsThemBack) {
    // A vault without logins still exports the header.
    EXPECT_EQ(vault->exportCSV(), "name,url,username,password,note\n");
    vault->save({{"t", "login"},
                 {"title", "Say \"hi\""},
                 {"user", "u"},
                 {"pass", "a,b\nc"},
                 {"url", "https://x.example"},
                 {"notes", "n"}});
    vault->save({{"t", "note"}, {"title", "never exported"}});
    // A title that is not a string is exported as an empty cell, so this login comes back without
    // its title.
    vault->save({{"t", "login"}, {"title", 5}, {"pass", "p"}});
    vault->save({{"t", "login"}, {"title", "nothing to import"}});
    const std::string exported = vault->exportCSV();
    // Data cells are all quoted, even empty ones, and inner quotes are doubled; the header is not
    // quoted. The note is left out.
    EXPECT_EQ(exported,
              "name,url,username,password,note\n"
              "\"Say \"\"hi\"\"\",\"https://x.example\",\"u\",\"a,b\nc\",\"n\"\n"
              "\"\",\"\",\"\",\"p\",\"\"\n"
              "\"nothing to import\",\"\",\"\",\"\",\"\"\n");

    const auto before = listedValues(*vault);
    // Three logins were exported but two return: the one with only a title has neither user nor
    // password.
    EXPECT_EQ(vault->importCSV(exported), 2);
    const auto after = listedValues(*vault);
    ASSERT_EQ(after.size(), before.size() + 2);
    // Three logins and a note came before, so the imported items start at index 4. The new id
    // shows that an import adds a copy and does not replace the matching login.
    EXPECT_NE(after[4]["id"], before[0]["id"]);
    EXPECT_EQ(logins(*vault)[4], login("Say \"hi\"", "u", "a,b\nc", "https://x.example", "n"));
    EXPECT_EQ(logins(*vault)[5], login("", "", "p", "", ""));
}

}  // namespace

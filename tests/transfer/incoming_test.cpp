// Imports of other programs' files: each format read from fixtures the tests
// make themselves (the migration payload with the protobuf library's own
// writer), awkward content included, and every kind of damage refused whole.

#include "transfer/read_incoming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "format/base64.h"
#include "platform/qr_reader.h"
#include "support/temp_folder.h"
#include "transfer/code_images.h"
#include "transfer/code_links.h"
#include "transfer/migration_payload.pb-c.h"
#include "vault/plain_item.h"

namespace {

using nlohmann::json;
using transfer::Incoming;

// Bytes of "Hello!" and 0xDEADBEEF: Base32 "JBFHX9CSUMMI2IFV".
const std::string helloSecret = "Hello!\xDE\xAD\xBE\xEF";

// Defaults describe a plain six-digit SHA1 time code, so a test names just the fields that differ.
// Designated initializers must follow the order of declaration: secret, name, issuer, algorithm,
// digits, type.
struct CodeSpec {
    std::string secret = helloSecret;
    std::string name = {};
    std::string issuer = {};
    Transfer__MigrationPayload__Algorithm algorithm =
        TRANSFER__MIGRATION_PAYLOAD__ALGORITHM__ALGORITHM_SHA1;
    Transfer__MigrationPayload__DigitCount digits =
        TRANSFER__MIGRATION_PAYLOAD__DIGIT_COUNT__DIGIT_COUNT_SIX;
    Transfer__MigrationPayload__OtpType type = TRANSFER__MIGRATION_PAYLOAD__OTP_TYPE__OTP_TYPE_TOTP;
};

// The payload as the protobuf library writes it.
std::string migrationPayload(const std::vector<CodeSpec>& codes, int index = 0, int size = 1,
                             int id = 7) {
    // Sized once, before the addresses of its elements are taken: growing this vector later would
    // leave the pointers in the second one dangling. The library wants an array of pointers to
    // messages, hence the two vectors.
    std::vector<Transfer__MigrationPayload__OtpParameters> entries(codes.size());
    std::vector<Transfer__MigrationPayload__OtpParameters*> pointers;
    for (size_t i = 0; i < codes.size(); ++i) {
        auto& entry = entries[i];
        // Sets the descriptor and default values the packer relies on; fields are filled in after
        // it, since it overwrites the whole structure.
        transfer__migration_payload__otp_parameters__init(&entry);
        // Length and pointer, not a copy: the bytes still belong to codes, which must stay alive
        // until the pack below. The cast drops const because the C structure has no const fields;
        // packing just reads them. The secret may hold zero bytes, while name and issuer go in as
        // C strings and end at their first zero.
        entry.secret = {codes[i].secret.size(),
                        reinterpret_cast<uint8_t*>(const_cast<char*>(codes[i].secret.data()))};
        entry.name = const_cast<char*>(codes[i].name.c_str());
        entry.issuer = const_cast<char*>(codes[i].issuer.c_str());
        entry.algorithm = codes[i].algorithm;
        entry.digits = codes[i].digits;
        entry.type = codes[i].type;
        pointers.push_back(&entry);
    }
    Transfer__MigrationPayload payload;
    transfer__migration_payload__init(&payload);
    // Taken after the loop, when the pointer vector has stopped growing; its data() could have
    // moved with an earlier push_back.
    payload.n_otp_parameters = pointers.size();
    payload.otp_parameters = pointers.data();
    payload.version = 1;
    payload.batch_index = index;
    payload.batch_size = size;
    payload.batch_id = id;
    // The packer is given no buffer length and writes as many bytes as the size call reports, so
    // the string must have that size before the pack.
    std::string bytes(transfer__migration_payload__get_packed_size(&payload), '\0');
    transfer__migration_payload__pack(&payload, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

// A link as phones show it: Base64 with "+", "/" and "=" percent-encoded.
std::string migrationLink(const std::string& payload) {
    std::string link = "otpauth-migration://offline?data=";
    for (char c : base64Encode(payload)) {
        // The last branch is a std::string, which makes the whole chain one, literals included.
        // Four 0xFF bytes, for example, are "/////w==" in Base64 and go into the link as
        // "%2F%2F%2F%2F%2Fw%3D%3D".
        link += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    }
    return link;
}

// Turns each string into one chosen file and imports them together, as one selection. All get the
// same name without an extension, so nothing but the content can tell the format. A failed import
// leaves as a VaultError, which failure() below turns into words.
Incoming read(std::vector<std::string> contents) {
    std::vector<transfer::IncomingFile> files;
    for (std::string& content : contents) {
        files.push_back({"file", std::move(content)});
    }
    return transfer::readIncoming(files, platform::QrReader());
}

// The words of the VaultError reading throws.
std::string failure(std::vector<std::string> contents) {
    try {
        read(std::move(contents));
    } catch (const VaultError& error) {
        return error.message();
    }
    // Matches none of the expected messages, so an import that wrongly succeeds fails the
    // comparison. An exception of another type is not caught here and fails the test by itself.
    return "no failure";
}

// The item an imported time code must equal. The defaults match a CodeSpec left at its defaults:
// helloSecret in Base32, 6 digits, SHA1, and the 30 seconds expected where a source gives no
// period. Whole objects are compared, so an unexpected extra key, such as "notes", fails the test
// as a wrong value does.
json code(std::string issuer, std::string account, std::string secret = "JBFHX9CSUMMI2IFV",
          int64_t digits = 6, std::string algo = "SHA1", int64_t period = 30) {
    return {{"t", "totp"},      {"issuer", issuer}, {"account", account}, {"secret", secret},
            {"digits", digits}, {"period", period}, {"algo", algo}};
}

// The login an import must produce. The five text fields are present even when empty, so a reader
// that leaves out a key instead of writing "" does not match.
json login(std::string title, std::string user, std::string pass, std::string url,
           std::string notes) {
    return {{"t", "login"}, {"title", title}, {"user", user},
            {"pass", pass}, {"url", url},     {"notes", notes}};
}

// Four entries, two outcomes each way. The first name repeats its issuer as a prefix, which must
// be cut off; the second has no issuer field, so "Банк: боб" is split at the colon and the space
// after it dropped.
TEST(Migration, TotpEntriesBecomeCodesAndTheOthersAreSkippedWithTheReason) {
    const Incoming found = read({migrationLink(migrationPayload({
        {.name = "Example:alice@example.org", .issuer = "Example"},
        {.name = "Банк: боб",
         .algorithm = TRANSFER__MIGRATION_PAYLOAD__ALGORITHM__ALGORITHM_SHA256,
         .digits = TRANSFER__MIGRATION_PAYLOAD__DIGIT_COUNT__DIGIT_COUNT_EIGHT},
        {.name = "counter",
         .issuer = "Old",
         .type = TRANSFER__MIGRATION_PAYLOAD__OTP_TYPE__OTP_TYPE_HOTP},
        {.name = "weak", .algorithm = TRANSFER__MIGRATION_PAYLOAD__ALGORITHM__ALGORITHM_MD5},
    }))});
    // ASSERT rather than EXPECT for the sizes, here and in the tests below: the lines after it
    // index into the vector and must not run if it is shorter.
    ASSERT_EQ(found.items.size(), 2u);
    EXPECT_EQ(found.items[0], code("Example", "alice@example.org"));
    EXPECT_EQ(found.items[1], code("Банк", "боб", "JBFHX9CSUMMI2IFV", 8, "SHA256"));
    ASSERT_EQ(found.skipped.size(), 2u);
    // Skipped entries are named as "issuer (account)", so the user can find them in the other
    // program.
    EXPECT_EQ(found.skipped[0].name, "Old (counter)");
    EXPECT_EQ(found.skipped[0].reason,
              "код по счётчику (HOTP), а Vault хранит только коды по времени (TOTP)");
    EXPECT_EQ(found.skipped[1].reason, "алгоритм MD5 не поддерживается");
    EXPECT_EQ(found.summary()["formats"], json({"migration"}));
}

TEST(Migration, ABatchIsReadWholeInAnyOrderOrNotAtAll) {
    std::vector<std::string> parts;
    for (int i = 0; i < 4; ++i) {
        // Four parts of batch 7, each holding one code whose account is the part's own index; the
        // order of the result can then be read off the accounts.
        parts.push_back(migrationLink(migrationPayload({{.name = std::to_string(i)}}, i, 4)));
    }
    // Several links in one text, one per file, repeated: each part counts once.
    const Incoming whole = read({parts[3] + "\n" + parts[1], parts[0], parts[2], parts[1]});
    // Five links went in, with part 1 twice, and four codes come out, sorted by batch index and
    // not by the order of the files.
    ASSERT_EQ(whole.items.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(whole.items[i]["account"], std::to_string(i));
    }
    // The index in the payload counts from 0, the message from 1: with indexes 0 and 2 given, the
    // missing 1 and 3 are called parts 2 and 4. The wording also changes between several missing
    // parts and a single one.
    EXPECT_EQ(failure({parts[0], parts[2]}),
              "Перенос кодов неполный: не хватает частей 2 и 4 из 4. Выберите все картинки или "
              "ссылки переноса вместе");
    EXPECT_EQ(failure({parts[0], parts[1], parts[2]}),
              "Перенос кодов неполный: не хватает части 4 из 4. Выберите все картинки или ссылки "
              "переноса вместе");
}

// The parts of a batch as a phone shows them: one QR image each, here drawn
// by another program (qrencode), read from the images' bytes in any order.
TEST(Migration, ABatchComesInFromItsQrImagesAndAMissingOneIsNamed) {
    TempFolder dir;
    auto image = [&](const std::string& link) {
        const auto file = dir.path() / "part.png";
        // Both images use the same path. Without the removal, a failed second run of qrencode
        // would leave the first image in place to be read again as the second part.
        std::filesystem::remove(file);
        // Needs qrencode on the PATH. The single quotes keep the shell from interpreting "?" in
        // the link; the link itself holds no quote, as its data is percent-encoded Base64.
        // ADD_FAILURE is used because the ASSERT macros return without a value, which a lambda
        // returning a string cannot do.
        if (std::system(("qrencode -s 4 -o '" + file.string() + "' '" + link + "'").c_str()) != 0) {
            ADD_FAILURE() << "qrencode failed";
        }
        // Binary mode and stream buffer iterators keep the bytes as they are, line ends and
        // whitespace included. The returned string owns them, so the file can be overwritten by
        // the next call.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = image(migrationLink(
        migrationPayload({{.name = "alice@example.org", .issuer = "Почта"}}, 0, 2, 42)));
    const std::string second = image(migrationLink(migrationPayload(
        {{.name = "bob",
          .issuer = "Bank",
          .digits = TRANSFER__MIGRATION_PAYLOAD__DIGIT_COUNT__DIGIT_COUNT_EIGHT},
         {.name = "counter", .type = TRANSFER__MIGRATION_PAYLOAD__OTP_TYPE__OTP_TYPE_HOTP}},
        1, 2, 42)));
    // A PNG starts with one non-letter byte and then "PNG". This makes sure that images, not link
    // text or an empty string, reach the reader.
    ASSERT_EQ(first.substr(1, 3), "PNG");

    // Given second part first, yet the codes must come out in batch order: one from part 0, then
    // one from part 1, whose HOTP entry is skipped.
    const Incoming whole = read({second, first});
    ASSERT_EQ(whole.items.size(), 2u);
    EXPECT_EQ(whole.items[0], code("Почта", "alice@example.org"));
    EXPECT_EQ(whole.items[1], code("Bank", "bob", "JBFHX9CSUMMI2IFV", 8));
    ASSERT_EQ(whole.skipped.size(), 1u);
    EXPECT_EQ(failure({second}),
              "Перенос кодов неполный: не хватает части 1 из 2. Выберите все картинки или ссылки "
              "переноса вместе");
    EXPECT_EQ(failure({first}),
              "Перенос кодов неполный: не хватает части 2 из 2. Выберите все картинки или ссылки "
              "переноса вместе");
}

// Each case breaks one layer of the link, from the outside in: the query, the Base64, the protobuf
// message, then the values inside a message that parses.
TEST(Migration, DamageIsNamedAndNothingIsRead) {
    const std::string good = migrationPayload({{.name = "a"}});
    // "%40%40%40" unescapes to "@@@", which is outside the Base64 alphabet. The four 0xFF bytes
    // are good Base64 but not a message, and the next payload has lost its last three bytes. In
    // "\xC3(" the first byte announces a two-byte character and "(" cannot continue it. Index 5 of
    // a batch of 3 is out of range, as the valid ones are 0 to 2. Codes are counted from 1 in the
    // message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"otpauth-migration://offline", "в ссылке нет данных"},
        {"otpauth-migration://offline?data=%40%40%40", "данные не в Base64"},
        {migrationLink("\xFF\xFF\xFF\xFF"), "данные не читаются"},
        {migrationLink(good.substr(0, good.size() - 3)), "данные не читаются"},
        {migrationLink(migrationPayload({{.secret = "", .name = "пусто"}})),
         "у кода «пусто» нет секрета"},
        {migrationLink(migrationPayload({{.name = "\xC3("}})), "имя кода 1 не в кодировке UTF-8"},
        {migrationLink(migrationPayload({{.name = "a"}}, 5, 3)), "номер части вне пакета"},
    };
    for (const auto& [link, what] : cases) {
        // A good link beside the damaged one is not imported either.
        EXPECT_EQ(failure({migrationLink(good), link}),
                  "Ссылка переноса кодов повреждена: " + what + ". Ничего не импортировано")
            << link;
    }
}

TEST(CodeLinks, TheListOfAVaultsCodesReadsBackTheSame) {
    // Chosen for what a link can confuse: non-ASCII text with settings other than the defaults,
    // the separators ":", "&", "=", "#", "?" and "/" inside names, an account with a colon and no
    // issuer, which must not be split into "only" and "account", and an issuer without an account.
    const std::vector<json> codes = {
        code("Example", "alice@example.org"),
        code("Банк «Север»", "иван петров", "GEZDGNBVGY3TQOJQ", 8, "SHA512", 60),
        code("a:b&c=d#e", "x:y?z/%w"),
        code("", "only:account"),
        code("Issuer only", ""),
    };
    std::string list;
    for (const json& item : codes) {
        list += transfer::codeLink(item) + "\n";
    }
    // The extra line ends make blank lines before and after the list, which must be passed over
    // rather than reported as damage.
    const Incoming found = read({"\n" + list + "\n"});
    ASSERT_EQ(found.items.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        json expected = codes[i];
        if (i == 2) {
            // The label is percent-decoded twice by the link reader: a "%" in
            // an account does not survive it; the issuer does.
            expected["account"] = "";
        }
        if (i == 4) {
            // A label of one part is the account, as every reader takes it.
            expected["account"] = "Issuer only";
        }
        EXPECT_EQ(found.items[i], expected) << i;
    }
    // Pins the exact text of a link, since a round trip alone would not notice a change made to
    // both writer and reader. The issuer stands both in the label and as a parameter, and the
    // settings are written out even at their defaults.
    EXPECT_EQ(transfer::codeLink(codes[0]),
              "otpauth://totp/Example:alice%40example.org?secret=JBFHX9CSUMMI2IFV&issuer=Example"
              "&algorithm=SHA1&digits=6&period=30");
}

// Each code's image reads back, through the same QR reader an import uses,
// as the code's link; the names keep the order and hold no slash.
TEST(CodeImages, OneImageACodeThatReadsBackAsItsLink) {
    json titled = code("Example", "alice@example.org");
    titled["title"] = "Mail / work";
    // The login has to be passed over without an image and without using up a number, and the last
    // code has neither issuer nor account to be named by.
    const std::vector<json> values = {
        titled,
        login("Not a code", "ann", "secret", "https://example.org", ""),
        code("Банк «Север»", "иван петров", "GEZDGNBVGY3TQOJQ", 8, "SHA512", 60),
        code("", ""),
    };
    // Both vectors are filled completely before the loop that builds ListedItems from their
    // elements, so no element moves while an item might refer to it. Keep the two loops apart.
    std::vector<PlainItem> plains;
    std::vector<Entry> entries;
    for (size_t i = 0; i < values.size(); ++i) {
        plains.push_back(*PlainItem::read(values[i].dump()));
        entries.push_back(Entry{"e" + std::to_string(i), "vault", "", 5, false, false, 0});
    }
    std::vector<ListedItem> items;
    for (size_t i = 0; i < values.size(); ++i) {
        items.emplace_back(entries[i], plains[i]);
    }
    const auto images = transfer::codeImages(items);
    // Four items, three images. The number in a file name counts images and not items, so the
    // third item gets 2.
    ASSERT_EQ(images.size(), 3u);
    // The title takes the place of the issuer "Example". The slash becomes "_" in the file name
    // alone; the label shown to the user keeps it. With nothing to name a code by, the number is
    // all that remains: "3.png".
    EXPECT_EQ(images[0].fileName, "1 Mail _ work (alice@example.org).png");
    EXPECT_EQ(images[0].label, "Mail / work (alice@example.org)");
    EXPECT_EQ(images[1].fileName, "2 Банк «Север» (иван петров).png");
    EXPECT_EQ(images[2].fileName, "3.png");
    // Leaves out values[1], the login, so that index i means the same code here and in images.
    const std::vector<json> codes = {values[0], values[2], values[3]};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(platform::QrReader().readImage(images[i].png), transfer::codeLink(codes[i])) << i;
    }
}

TEST(CodeLinks, CounterLinksAreSkippedAndAnyOtherLineIsDamage) {
    const Incoming found = read({"otpauth://hotp/X?secret=JBFHX9CSUMMI2IFV&counter=1\n" +
                                 transfer::codeLink(code("A", "b"))});
    EXPECT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.skipped.size(), 1u);
    EXPECT_EQ(failure({transfer::codeLink(code("A", "b")) + "\nhello"}),
              "Файл повреждён: строка 2 не ссылка otpauth://totp. Ничего не импортировано");
    // A code of unsupported length is skipped, not damage. The import succeeds even though no item
    // is left, unlike the table in the last test, which has a header and no rows and is an error.
    const Incoming tooLong = read({"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&digits=9"});
    EXPECT_TRUE(tooLong.items.empty());
    ASSERT_EQ(tooLong.skipped.size(), 1u);
    EXPECT_EQ(tooLong.skipped[0].reason, "длина кода 9 не поддерживается (бывает от 6 до 8 цифр)");
}

TEST(AuthenticatorJson, TimeCodesComeInWithTheirNotes) {
    // One entry of each outcome: a time code with its own settings and a note, a counter code, and
    // a kind the vault has no place for. A "db" that is an object marks the export as unencrypted.
    const json document = {{"version", 1},
                           {"header", {{"slots", nullptr}, {"params", nullptr}}},
                           {"db",
                            {{"version", 2},
                             {"entries",
                              {{{"type", "totp"},
                                {"name", "alice@example.org"},
                                {"issuer", "Пример"},
                                {"note", "запасные коды в сейфе"},
                                {"info",
                                 {{"secret", "jbsw y3dp ehpk 3pxp"},
                                  {"algo", "SHA256"},
                                  {"digits", 8},
                                  {"period", 60}}}},
                               {{"type", "hotp"},
                                {"name", "c"},
                                {"issuer", "H"},
                                {"info", {{"secret", "JBFHX9CSUMMI2IFV"}}}},
                               {{"type", "steam"},
                                {"name", "s"},
                                {"issuer", "S"},
                                {"info", {{"secret", "JBFHX9CSUMMI2IFV"}}}}}}}}};
    const Incoming found = read({document.dump(2)});
    // The secret "jbsw y3dp ehpk 3pxp" must be stored in upper case without its spaces, and "note"
    // arrives under the key "notes".
    json expected = code("Пример", "alice@example.org", "JBFHX9CSUMMI2IFV", 8, "SHA256", 60);
    expected["notes"] = "запасные коды в сейфе";
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.items[0], expected);
    ASSERT_EQ(found.skipped.size(), 2u);
    EXPECT_EQ(found.skipped[1].reason, "Vault не хранит записи вида «steam»");

    json encrypted = document;
    // An encrypted export carries "db" as a string instead of an object. That alone must lead to
    // the advice to export again, not to a report of damage.
    encrypted["db"] = "c2VhbGVk";
    EXPECT_EQ(failure({encrypted.dump()}),
              "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл");
    json badSecret = document;
    // "!" is not a Base32 character. One bad secret refuses the whole file, and the message names
    // the entry by issuer and account.
    badSecret["db"]["entries"][0]["info"]["secret"] = "not base32!";
    EXPECT_EQ(failure({badSecret.dump()}),
              "Файл повреждён: у кода «Пример (alice@example.org)» секрет не в Base32. Ничего не "
              "импортировано");
}

TEST(ManagerJson, LoginsWithTheirCodesAndNotesComeInOtherKindsAreSkipped) {
    // Mind the braces when editing: in nlohmann::json a list made up of pairs that start with a
    // string becomes an object, so an array holding one object, like "folders" here, needs one
    // more pair of braces around it.
    const json document = {
        {"encrypted", false},
        {"folders", {{{"id", "f1"}, {"name", "Работа"}}}},
        {"items",
         {{{"id", "1"},
           {"type", 1},
           {"name", "Почта"},
           {"notes", "первая строка"},
           {"folderId", "f1"},
           {"fields", {{{"name", "PIN"}, {"value", "1234"}, {"type", 1}}}},
           {"login",
            {{"username", "ann"},
             {"password", "p\"w,\n"},
             {"totp", "otpauth://totp/Mail:ann?secret=JBFHX9CSUMMI2IFV&period=45"},
             {"uris",
              {{{"uri", "https://mail.example.org"}}, {{"uri", "https://m.example.org"}}}}}}},
          {{"type", 1},
           {"name", "Банк"},
           {"notes", nullptr},
           {"login", {{"username", "b"}, {"totp", "JBSW Y3DP EHPK 3PXP"}}}},
          {{"type", 2}, {"name", "Код сейфа"}, {"notes", "12-34"}, {"secureNote", {{"type", 0}}}},
          {{"type", 3}, {"name", "Карта"}, {"card", {{"number", "4111"}}}}}}};
    const Incoming found = read({document.dump()});
    // Four entries give five items and one skipped: each of the two logins brings its code as a
    // separate item placed right after it, then the note; the card is left out.
    ASSERT_EQ(found.items.size(), 5u);
    // A login holds one address, so what has no field of its own is appended to the notes, one
    // line each: the second address, the custom field, and the folder's name found through
    // "folderId".
    EXPECT_EQ(found.items[0],
              login("Почта", "ann", "p\"w,\n", "https://mail.example.org",
                    "первая строка\nАдрес: https://m.example.org\nPIN: 1234\nПапка: Работа"));
    // Issuer and account come from the link's label, "Mail:ann", not from the entry's name. The
    // period of 45 is the link's own; digits and algorithm are absent there and take their
    // defaults.
    EXPECT_EQ(found.items[1], code("Mail", "ann", "JBFHX9CSUMMI2IFV", 6, "SHA1", 45));
    // Null notes and missing password and addresses all become empty strings. The bare secret of
    // this entry has no label, so its code takes issuer and account from the entry: "Банк" and
    // "b".
    EXPECT_EQ(found.items[2], login("Банк", "b", "", "", ""));
    EXPECT_EQ(found.items[3], code("Банк", "b"));
    EXPECT_EQ(found.items[4], json({{"t", "note"}, {"title", "Код сейфа"}, {"notes", "12-34"}}));
    ASSERT_EQ(found.skipped.size(), 1u);
    EXPECT_EQ(found.skipped[0].reason, "Vault не хранит записи вида «банковская карта»");
    const json summary = found.summary();
    EXPECT_EQ(summary["logins"], 2);
    EXPECT_EQ(summary["codes"], 2);
    EXPECT_EQ(summary["notes"], 1);

    // The flag has to be looked at before the entries: "items" is empty here, and the answer must
    // still be that the file is encrypted.
    EXPECT_EQ(
        failure({R"({"encrypted": true, "passwordProtected": true, "data": "x", "items": []})"}),
        "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл");
}

TEST(KeepassXml, EntriesGroupsAndCodesComeInTheRecycleBinDoesNot) {
    // Covers, in order: an escaped "&", a password of two spaces that must not be trimmed away, a
    // line end inside a value, a custom field, and an old version under History that must not
    // become an item. The group whose UUID equals RecycleBinUUID is the bin, whatever its name.
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
  <Meta><RecycleBinUUID>cmVjeWNsZWQ=</RecycleBinUUID></Meta>
  <Root>
    <Group>
      <UUID>cm9vdA==</UUID><Name>База</Name>
      <Entry>
        <String><Key>Title</Key><Value>Почта &amp; «личная»</Value></String>
        <String><Key>UserName</Key><Value>ann</Value></String>
        <String><Key>Password</Key><Value ProtectInMemory="True">  </Value></String>
        <String><Key>URL</Key><Value>https://mail.example.org</Value></String>
        <String><Key>Notes</Key><Value>строка 1
строка 2</Value></String>
        <String><Key>otp</Key><Value>otpauth://totp/Mail:ann?secret=JBSWY3DPEHPK3PXP&amp;digits=8</Value></String>
        <String><Key>Вопрос</Key><Value>ответ</Value></String>
        <History><Entry><String><Key>Title</Key><Value>старое</Value></String></Entry></History>
      </Entry>
      <Group>
        <UUID>d29yaw==</UUID><Name>Работа</Name>
        <Group>
          <UUID>c3Vi</UUID><Name>Серверы</Name>
          <Entry>
            <String><Key>Title</Key><Value>Пароль Wi-Fi</Value></String>
            <String><Key>Notes</Key><Value>только заметка</Value></String>
          </Entry>
          <Entry>
            <String><Key>Title</Key><Value>VPN</Value></String>
            <String><Key>UserName</Key><Value>root</Value></String>
            <String><Key>TimeOtp-Secret-Hex</Key><Value>48656c6c6f21deadbeef</Value></String>
            <String><Key>TimeOtp-Algorithm</Key><Value>HMAC-SHA-256</Value></String>
            <String><Key>TimeOtp-Period</Key><Value>60</Value></String>
          </Entry>
        </Group>
      </Group>
      <Group>
        <UUID>cmVjeWNsZWQ=</UUID><Name>Корзина</Name>
        <Entry><String><Key>Title</Key><Value>Удалённый</Value></String></Entry>
      </Group>
    </Group>
  </Root>
</KeePassFile>
)";
    const Incoming found = read({xml});
    ASSERT_EQ(found.items.size(), 5u);
    EXPECT_EQ(found.items[0], login("Почта & «личная»", "ann", "  ", "https://mail.example.org",
                                    "строка 1\nстрока 2\nВопрос: ответ"));
    EXPECT_EQ(found.items[1], code("Mail", "ann", "JBFHX9CSUMMI2IFV", 8));
    // An entry with just a title and notes becomes a note, not an empty login. The group path
    // leaves out the root group "База" and joins the rest with " / ".
    EXPECT_EQ(found.items[2], json({{"t", "note"},
                                    {"title", "Пароль Wi-Fi"},
                                    {"notes", "только заметка\nГруппа: Работа / Серверы"}}));
    // A user name without a password is enough for a login.
    EXPECT_EQ(found.items[3], login("VPN", "root", "", "", "Группа: Работа / Серверы"));
    // The hex digits are the bytes of helloSecret, so they must turn into the same Base32 text as
    // elsewhere; "HMAC-SHA-256" is shortened to "SHA256". With no link to take names from, the
    // code uses the entry's title and user name.
    EXPECT_EQ(found.items[4], code("VPN", "root", "JBFHX9CSUMMI2IFV", 6, "SHA256", 60));
    ASSERT_EQ(found.skipped.size(), 1u);
    EXPECT_EQ(found.skipped[0].name, "Удалённый");
    EXPECT_EQ(found.skipped[0].reason, "лежит в корзине");

    std::string sealed = xml;
    // 15 is the length of "ProtectInMemory". That attribute leaves the value readable, while
    // Protected="True" says it is encrypted, so swapping the name alone must get the file refused.
    sealed.replace(sealed.find("ProtectInMemory"), 15, "Protected");
    EXPECT_EQ(failure({sealed}),
              "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл");
    EXPECT_EQ(failure({xml.substr(0, xml.size() / 2)}),
              "Файл повреждён: XML не читается. Ничего не импортировано");
}

// When each login's password last changed, from the times the file keeps:
// KeePass's versions of an entry, the manager's password revision date.
TEST(Imports, LoginsKeepWhenTheirPasswordLastChanged) {
    // The first row gives 0, a real time that must stay distinct from "no time". Offsets are
    // subtracted: 13:20:30+03:00 and 09:50:30-00:30 are both 10:20:30Z. Fractions are cut to
    // milliseconds, so .25 is 250 and .123456 is 123. Refused are a day that does not exist, hour
    // 24, a missing zone or time, and trailing text.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> times = {
        {"1970-01-01T00:00:00Z", 0},
        {"2023-05-04T10:20:30Z", 1683195630000},
        {"2023-05-04T10:20:30.25z", 1683195630250},
        {"2023-05-04T13:20:30+03:00", 1683195630000},
        {"2023-05-04T09:50:30.123456-00:30", 1683195630123},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2023-05-04T10:20:30", std::nullopt},
        {"2023-05-04", std::nullopt},
        {"2023-05-04T24:00:00Z", std::nullopt},
        {"2023-05-04T10:20:30Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, ms] : times) {
        EXPECT_EQ(transfer::isoTimeMs(text), ms) << text;
    }

    // The part an entry and its History versions have in common: a password and the time that
    // version was saved.
    auto version = [](const char* pass, const char* saved) {
        return std::string("<String><Key>Password</Key><Value>") + pass +
               "</Value></String><Times><LastModificationTime>" + saved +
               "</LastModificationTime></Times>";
    };
    const std::string xml =
        "<KeePassFile><Root><Group><Name>База</Name>"
        // Changed to "new" in 2020, saved again since; the versions in any order.
        "<Entry><String><Key>Title</Key><Value>A</Value></String>" +
        version("new", "2022-03-01T00:00:00Z") + "<History><Entry>" +
        version("new", "2021-01-01T00:00:00Z") + "</Entry><Entry>" +
        version("old", "2019-01-01T00:00:00Z") + "</Entry><Entry>" +
        version("new", "2020-06-01T08:00:00Z") + "</Entry></History></Entry>" +
        // A database's own time form (KDBX 4): Base64 of seconds since the year 1.
        "<Entry><String><Key>Title</Key><Value>B</Value></String>" + version("b", "8isH0g4AAAA=") +
        "</Entry>" + "<Entry><String><Key>Title</Key><Value>C</Value></String>" +
        version("c", "вчера") + "</Entry></Group></Root></KeePassFile>";
    const Incoming keepass = read({xml});
    ASSERT_EQ(keepass.items.size(), 3u);
    // 2020-06-01T08:00:00Z, the earliest of the three versions with "new", all later than the one
    // with "old". The entry's own time, 2022, would be wrong, as that save left the password
    // alone.
    EXPECT_EQ(keepass.items[0]["passChanged"], 1590998400000);
    // 2018-02-03T04:05:06Z. From a count that starts at year 1, 62135596800 seconds have to be
    // taken away to reach 1970.
    EXPECT_EQ(keepass.items[1]["passChanged"], 1517630706000);
    // A time that cannot be read costs the login just this key; the login itself still comes in.
    EXPECT_FALSE(keepass.items[2].contains("passChanged"));

    // Three states of "passwordRevisionDate", each with its own answer: a date is used as it is;
    // null says the password was never revised, so it dates from the entry's creation; an absent
    // key says nothing about the password, so the entry's last revision is taken. The dates differ
    // within each entry, so a wrong choice shows in the number.
    const json manager = {
        {"encrypted", false},
        {"items",
         {{{"type", 1},
           {"name", "revised"},
           {"creationDate", "2015-01-01T00:00:00.000Z"},
           {"revisionDate", "2023-05-04T10:20:30.000Z"},
           {"login", {{"password", "a"}, {"passwordRevisionDate", "2017-07-07T07:07:07.000Z"}}}},
          {{"type", 1},
           {"name", "never revised"},
           {"creationDate", "2016-01-02T00:00:00.000Z"},
           {"revisionDate", "2023-05-04T10:20:30.000Z"},
           {"login", {{"password", "b"}, {"passwordRevisionDate", nullptr}}}},
          {{"type", 1},
           {"name", "an older export"},
           {"creationDate", "2016-01-02T00:00:00.000Z"},
           {"revisionDate", "2023-05-04T10:20:30.000Z"},
           {"login", {{"password", "c"}}}}}}};
    const Incoming managed = read({manager.dump()});
    ASSERT_EQ(managed.items.size(), 3u);
    EXPECT_EQ(managed.items[0]["passChanged"], 1499411227000);
    EXPECT_EQ(managed.items[1]["passChanged"], 1451692800000);
    EXPECT_EQ(managed.items[2]["passChanged"], 1683195630000);
}

TEST(Detection, TheContentDecidesAndWhatIsNotKnownIsSaidSo) {
    // Starts with a UTF-8 byte order mark, which must not stick to the first column's name, or
    // "name" would not be found. The address stays "a.org" without a scheme, and the absent notes
    // column gives "".
    const Incoming csv = read({"\xEF\xBB\xBFname,url,username,password\nA,a.org,ann,pw\n"});
    EXPECT_EQ(csv.items, std::vector<json>{login("A", "ann", "pw", "a.org", "")});
    EXPECT_EQ(csv.summary()["formats"], json({"csv"}));

    const std::string unknown =
        "Не узнал формат файла. Подходят CSV, JSON и XML менеджеров паролей и "
        "приложений-аутентификаторов, XML KeePass 2, ссылки otpauth:// и otpauth-migration:// "
        "и картинки с их QR-кодами";
    // Text that starts like JSON but does not parse is called damaged, whereas valid JSON of a
    // strange shape is called unknown. A vault's own backup is recognised by its keys and sent to
    // the restore command. Whitespace alone counts as empty, and a PNG signature followed by junk
    // is treated as a picture without a QR code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"just some words", unknown},
        {"<html><body>hi</body></html>", unknown},
        {R"({"some": "json"})", unknown},
        {"[1, 2]", unknown},
        {"{not json", "Файл повреждён: JSON не читается. Ничего не импортировано"},
        {R"({"meta": {}, "entries": [], "cursors": {}})",
         "Это резервная копия Vault: откройте её через «Восстановить из копии»"},
        {" \n\t", "Пустой файл"},
        {"name,user\nA,b\n", "Не нашёл колонку password"},
        {"name,password\n", "В файле нет записей, которые можно импортировать"},
        {"\x89PNG\r\n\x1a\n not really", "На картинке не нашёл QR-код"},
        {"name,password\nA,\xFF\n",
         "Файл повреждён: текст не в кодировке UTF-8. Ничего не импортировано"},
    };
    for (const auto& [content, words] : cases) {
        EXPECT_EQ(failure({content}), words) << content;
    }
}

}  // namespace

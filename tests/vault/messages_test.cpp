/*
 * Checks the words shown to the user and the error type that carries them. The catalogue test
 * holds `messagePattern` to a written-out copy of the texts, so changing a text means changing it
 * here as well. The other tests follow a detail into the "{}" of a pattern through `messageText`,
 * then through `VaultError`, and last through `userFailure`, which turns whatever was thrown into
 * a `VaultError` fit to show.
 */
#include "format/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vault/vault_error.h"

namespace {

// Each catalogue text once, word for word as the page and the terminal show it.
TEST(Messages, EveryCodeHasItsOwnWords) {
    // Rows with "{}" hold the pattern unfilled, because `messagePattern` puts no detail in. The
    // row for `unexpected` has to stay at the end, since the check after the loop compares the
    // last row with it; a new code gets its row before that one.
    const std::vector<std::pair<Message, std::string_view>> catalogue = {
        {Message::vaultLocked, "Хранилище закрыто"},
        {Message::vaultExists, "Хранилище уже есть"},
        {Message::noVault, "Хранилища нет"},
        {Message::wrongMasterPassword, "Неверный мастер-пароль"},
        {Message::masterPasswordTooShort, "Мастер-пароль должен быть не короче 8 символов"},
        {Message::writeFailed, "Не удалось записать файл хранилища"},
        {Message::damagedEntry, "Повреждённая запись"},
        {Message::unknownItemType, "Неизвестный тип записи"},
        {Message::itemNotUtf8, "Текст записи не в кодировке UTF-8"},
        {Message::vaultInUse, "Хранилище уже открыто в другой программе"},
        {Message::nothingHeld, "Нет записей, ждущих старого пароля"},
        {Message::emptyFile, "Пустой файл"},
        {Message::noPasswordColumn, "Не нашёл колонку password"},
        {Message::backupPasswordTooShort,
         "Пароль резервной копии должен быть не короче 8 символов"},
        {Message::backupWrongPassword, "Неверный пароль резервной копии"},
        {Message::backupDamaged, "Файл повреждён или это не резервная копия Vault"},
        {Message::fileUnreadable, "Не удалось прочитать файл"},
        {Message::fileUnwritable, "Не удалось записать файл"},
        {Message::unknownFormat,
         "Не узнал формат файла. Подходят CSV, JSON и XML менеджеров паролей и "
         "приложений-аутентификаторов, XML KeePass 2, ссылки otpauth:// и otpauth-migration:// "
         "и картинки с их QR-кодами"},
        {Message::encryptedExport,
         "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл"},
        {Message::importDamaged, "Файл повреждён: {}. Ничего не импортировано"},
        {Message::migrationDamaged,
         "Ссылка переноса кодов повреждена: {}. Ничего не импортировано"},
        {Message::migrationPartsMissing,
         "Перенос кодов неполный: не хватает {}. Выберите все картинки или ссылки переноса вместе"},
        {Message::nothingToImport, "В файле нет записей, которые можно импортировать"},
        {Message::isBackup, "Это резервная копия Vault: откройте её через «Восстановить из копии»"},
        {Message::skippedCounterCode,
         "код по счётчику (HOTP), а Vault хранит только коды по времени (TOTP)"},
        {Message::skippedKind, "Vault не хранит записи вида «{}»"},
        {Message::skippedAlgorithm, "алгоритм {} не поддерживается"},
        {Message::skippedDigits, "длина кода {} не поддерживается (бывает от 6 до 8 цифр)"},
        {Message::skippedRecycled, "лежит в корзине"},
        {Message::noConnection, "Нет связи с сервером"},
        {Message::wrongLogin, "Неверный логин или пароль"},
        {Message::codeRejected, "Код не подошёл или устарел"},
        {Message::signInAgain, "Нужно войти заново"},
        {Message::wrongInvite, "Неверный ключ регистрации"},
        {Message::loginTaken, "Такой логин уже занят"},
        {Message::tooManyAttempts, "Слишком много попыток, подождите несколько минут"},
        {Message::hubStatus, "Сервер ответил {}"},
        {Message::hubSaid, "{}"},
        {Message::hubNotConfigured, "Сервер не настроен в этой сборке"},
        {Message::accountHasOtherVault,
         "У аккаунта уже есть другое хранилище. Сотрите хранилище на этом устройстве и войдите "
         "снова"},
        {Message::accountVaultFirst, "Сначала получите хранилище аккаунта с сервера"},
        {Message::hubAddressInvalid,
         "Нужен адрес вида https://сервер (http — только на этом компьютере)"},
        {Message::hubFixedByEnvironment, "Сервер задан переменной окружения VAULT_HUB_URL"},
        {Message::signOutFirst, "Сначала выйдите из аккаунта"},
        {Message::hubSettingsNotSaved, "Не удалось сохранить настройки сервера"},
        {Message::hubFingerprintInvalid,
         "Отпечаток сертификата — это 64 шестнадцатеричные цифры SHA-256"},
        {Message::masterPasswordChangedElsewhere,
         "Мастер-пароль изменён на другом устройстве: введите новый"},
        {Message::hubBadRequest, "Сервер не понял запрос"},
        {Message::hubRequestTooLarge, "Слишком большой запрос"},
        {Message::hubNoSuchAddress, "Нет такого адреса на сервере"},
        {Message::hubFault, "Ошибка на сервере, попробуйте позже"},
        {Message::hubPostOnly, "Этот адрес принимает только POST"},
        {Message::hubGetOnly, "Этот адрес принимает только GET"},
        {Message::hubGetOrPostOnly, "Этот адрес принимает только GET и POST"},
        {Message::hubNoSuchCollection, "Нет такой коллекции"},
        {Message::hubTooManyRecords, "Слишком много записей в одном запросе (не больше {})"},
        {Message::hubRecordTooLarge, "Запись слишком велика"},
        {Message::hubNoIcon, "Нет значка"},
        {Message::notTotpLink, "Это не ссылка otpauth://totp"},
        {Message::noQrCode, "На картинке не нашёл QR-код"},
        {Message::messageTooDeep, "Слишком глубокая вложенность в сообщении"},
        {Message::badMessage, "bad message"},
        {Message::unknownMethod, "unknown method"},
        {Message::shuttingDown, "Приложение закрывается"},
        {Message::unexpected, "Непредвиденная ошибка"},
    };
    // The views compare by their text, not their address, and point at string literals, which live
    // as long as the program, so nothing needs copying.
    std::set<std::string_view> seen;
    for (const auto& [code, words] : catalogue) {
        // The number is printed on failure to point to the code, because the words themselves are
        // what is in doubt there.
        EXPECT_EQ(messagePattern(code), words) << static_cast<int>(code);
        // `insert` reports false in `second` when an equal text is already in the set, so the
        // later of two codes with the same words fails here.
        EXPECT_TRUE(seen.insert(words).second) << "two codes share " << words;
    }
    // The last code in the enum is listed, so no code was added without words here.
    EXPECT_EQ(catalogue.back().first, Message::unexpected);
}

TEST(Messages, TheVariablePartTakesThePlaceholder) {
    // The detail takes the place of "{}" in the pattern, so "503" ends up at the close of the
    // sentence.
    EXPECT_EQ(messageText(Message::hubStatus, "503"), "Сервер ответил 503");
    // The pattern of `hubSaid` is nothing but "{}", so the detail becomes the whole message.
    EXPECT_EQ(messageText(Message::hubSaid, "Диск полон"), "Диск полон");
    // A detail that itself holds "{}" goes in once, as it is.
    EXPECT_EQ(messageText(Message::hubSaid, "{} и {}"), "{} и {}");
    // A pattern without a placeholder drops the detail instead of appending it, so passing one
    // needlessly does no harm to the text.
    EXPECT_EQ(messageText(Message::noVault, "ignored"), "Хранилища нет");
}

TEST(Messages, AnErrorShowsItsCodesWordsAndKeepsItsDetail) {
    // The error keeps code and detail apart and also gives the finished sentence. A caller can
    // read "429" from `detail()` without searching the translated text for it.
    const VaultError error(Message::hubStatus, "429");
    EXPECT_EQ(error.code(), Message::hubStatus);
    EXPECT_EQ(error.detail(), "429");
    EXPECT_EQ(error.message(), "Сервер ответил 429");
    // `what()` must give the same words as `message()`, so code that catches a plain
    // `std::exception` still gets the catalogue text. `EXPECT_STREQ` compares the characters;
    // comparing the two pointers would say nothing.
    EXPECT_STREQ(error.what(), "Сервер ответил 429");
}

TEST(Messages, OnlyAVaultErrorReachesTheUserAsItIs) {
    // Throws the value and hands it on from inside the handler. `std::current_exception()` gives a
    // null pointer when no exception is being handled, so the call cannot move out of the `catch`
    // block.
    auto failure = [](auto thrown) {
        try {
            // `auto` keeps the argument's own type, so what is thrown is a real `VaultError`,
            // `std::bad_alloc` or `int`, not a base class cut down from it.
            throw thrown;
        } catch (...) {
            return userFailure(std::current_exception());
        }
    };
    // Both code and detail must survive the trip: with the detail lost, the message of `hubSaid`
    // would be missing its only content.
    const VaultError passed = failure(VaultError(Message::hubSaid, "Диск полон"));
    EXPECT_EQ(passed.code(), Message::hubSaid);
    EXPECT_EQ(passed.message(), "Диск полон");
    // A library's English description never reaches the user.
    EXPECT_EQ(failure(std::runtime_error("engine gone")).code(), Message::unexpected);
    EXPECT_EQ(failure(std::bad_alloc()).code(), Message::unexpected);
    // An `int` does not derive from `std::exception`, so a handler for that class alone would let
    // it through.
    EXPECT_EQ(failure(42).code(), Message::unexpected);
}

}  // namespace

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
    const std::vector<std::pair<Message, std::string_view>> catalogue = {
        {Message::VaultLocked, "Хранилище закрыто"},
        {Message::VaultExists, "Хранилище уже есть"},
        {Message::NoVault, "Хранилища нет"},
        {Message::WrongMasterPassword, "Неверный мастер-пароль"},
        {Message::MasterPasswordTooShort, "Мастер-пароль должен быть не короче 8 символов"},
        {Message::WriteFailed, "Не удалось записать файл хранилища"},
        {Message::DamagedEntry, "Повреждённая запись"},
        {Message::UnknownItemType, "Неизвестный тип записи"},
        {Message::ItemNotUtf8, "Текст записи не в кодировке UTF-8"},
        {Message::VaultInUse, "Хранилище уже открыто в другой программе"},
        {Message::NothingHeld, "Нет записей, ждущих старого пароля"},
        {Message::EmptyFile, "Пустой файл"},
        {Message::NoPasswordColumn, "Не нашёл колонку password"},
        {Message::BackupPasswordTooShort,
         "Пароль резервной копии должен быть не короче 8 символов"},
        {Message::BackupWrongPassword, "Неверный пароль резервной копии"},
        {Message::BackupDamaged, "Файл повреждён или это не резервная копия Vault"},
        {Message::FileUnreadable, "Не удалось прочитать файл"},
        {Message::FileUnwritable, "Не удалось записать файл"},
        {Message::UnknownFormat,
         "Не узнал формат файла. Подходят CSV, JSON и XML менеджеров паролей и "
         "приложений-аутентификаторов, XML KeePass 2, ссылки otpauth:// и otpauth-migration:// "
         "и картинки с их QR-кодами"},
        {Message::EncryptedExport,
         "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл"},
        {Message::ImportDamaged, "Файл повреждён: {}. Ничего не импортировано"},
        {Message::MigrationDamaged,
         "Ссылка переноса кодов повреждена: {}. Ничего не импортировано"},
        {Message::MigrationPartsMissing,
         "Перенос кодов неполный: не хватает {}. Выберите все картинки или ссылки переноса вместе"},
        {Message::NothingToImport, "В файле нет записей, которые можно импортировать"},
        {Message::IsBackup, "Это резервная копия Vault: откройте её через «Восстановить из копии»"},
        {Message::SkippedCounterCode,
         "код по счётчику (HOTP), а Vault хранит только коды по времени (TOTP)"},
        {Message::SkippedKind, "Vault не хранит записи вида «{}»"},
        {Message::SkippedAlgorithm, "алгоритм {} не поддерживается"},
        {Message::SkippedDigits, "длина кода {} не поддерживается (бывает от 6 до 8 цифр)"},
        {Message::SkippedRecycled, "лежит в корзине"},
        {Message::NoConnection, "Нет связи с сервером"},
        {Message::WrongLogin, "Неверный логин или пароль"},
        {Message::CodeRejected, "Код не подошёл или устарел"},
        {Message::SignInAgain, "Нужно войти заново"},
        {Message::WrongInvite, "Неверный ключ регистрации"},
        {Message::LoginTaken, "Такой логин уже занят"},
        {Message::TooManyAttempts, "Слишком много попыток, подождите несколько минут"},
        {Message::HubStatus, "Сервер ответил {}"},
        {Message::HubSaid, "{}"},
        {Message::HubNotConfigured, "Сервер не настроен в этой сборке"},
        {Message::AccountHasOtherVault,
         "У аккаунта уже есть другое хранилище. Сотрите хранилище на этом устройстве и войдите "
         "снова"},
        {Message::AccountVaultFirst, "Сначала получите хранилище аккаунта с сервера"},
        {Message::HubAddressInvalid,
         "Нужен адрес вида https://сервер (http — только на этом компьютере)"},
        {Message::HubFixedByEnvironment, "Сервер задан переменной окружения VAULT_HUB_URL"},
        {Message::SignOutFirst, "Сначала выйдите из аккаунта"},
        {Message::HubSettingsNotSaved, "Не удалось сохранить настройки сервера"},
        {Message::HubFingerprintInvalid,
         "Отпечаток сертификата — это 64 шестнадцатеричные цифры SHA-256"},
        {Message::MasterPasswordChangedElsewhere,
         "Мастер-пароль изменён на другом устройстве: введите новый"},
        {Message::HubBadRequest, "Сервер не понял запрос"},
        {Message::HubRequestTooLarge, "Слишком большой запрос"},
        {Message::HubNoSuchAddress, "Нет такого адреса на сервере"},
        {Message::HubFault, "Ошибка на сервере, попробуйте позже"},
        {Message::HubPostOnly, "Этот адрес принимает только POST"},
        {Message::HubGetOnly, "Этот адрес принимает только GET"},
        {Message::HubGetOrPostOnly, "Этот адрес принимает только GET и POST"},
        {Message::HubNoSuchCollection, "Нет такой коллекции"},
        {Message::HubTooManyRecords, "Слишком много записей в одном запросе (не больше {})"},
        {Message::HubRecordTooLarge, "Запись слишком велика"},
        {Message::HubNoIcon, "Нет значка"},
        {Message::NotTotpLink, "Это не ссылка otpauth://totp"},
        {Message::NoQrCode, "На картинке не нашёл QR-код"},
        {Message::MessageTooDeep, "Слишком глубокая вложенность в сообщении"},
        {Message::BadMessage, "bad message"},
        {Message::UnknownMethod, "unknown method"},
        {Message::ShuttingDown, "Приложение закрывается"},
        {Message::Unexpected, "Непредвиденная ошибка"},
    };
    std::set<std::string_view> seen;
    for (const auto& [code, words] : catalogue) {
        EXPECT_EQ(messagePattern(code), words) << static_cast<int>(code);
        EXPECT_TRUE(seen.insert(words).second) << "two codes share " << words;
    }
    // The last code in the enum is listed, so no code was added without words here.
    EXPECT_EQ(catalogue.back().first, Message::Unexpected);
}

TEST(Messages, TheVariablePartTakesThePlaceholder) {
    EXPECT_EQ(messageText(Message::HubStatus, "503"), "Сервер ответил 503");
    EXPECT_EQ(messageText(Message::HubSaid, "Диск полон"), "Диск полон");
    // A detail that itself holds "{}" goes in once, as it is.
    EXPECT_EQ(messageText(Message::HubSaid, "{} и {}"), "{} и {}");
    EXPECT_EQ(messageText(Message::NoVault, "ignored"), "Хранилища нет");
}

TEST(Messages, AnErrorShowsItsCodesWordsAndKeepsItsDetail) {
    const VaultError error(Message::HubStatus, "429");
    EXPECT_EQ(error.code(), Message::HubStatus);
    EXPECT_EQ(error.detail(), "429");
    EXPECT_EQ(error.message(), "Сервер ответил 429");
    EXPECT_STREQ(error.what(), "Сервер ответил 429");
}

TEST(Messages, OnlyAVaultErrorReachesTheUserAsItIs) {
    auto failure = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return userFailure(std::current_exception());
        }
    };
    const VaultError passed = failure(VaultError(Message::HubSaid, "Диск полон"));
    EXPECT_EQ(passed.code(), Message::HubSaid);
    EXPECT_EQ(passed.message(), "Диск полон");
    // A library's English description never reaches the user.
    EXPECT_EQ(failure(std::runtime_error("engine gone")).code(), Message::Unexpected);
    EXPECT_EQ(failure(std::bad_alloc()).code(), Message::Unexpected);
    EXPECT_EQ(failure(42).code(), Message::Unexpected);
}

}  // namespace

#include "format/messages.h"

std::string_view messagePattern(Message code) {
    // A switch rather than a table so that the compiler names any code left without words.
    switch (code) {
        case Message::VaultLocked:
            return "Хранилище закрыто";
        case Message::VaultExists:
            return "Хранилище уже есть";
        case Message::NoVault:
            return "Хранилища нет";
        case Message::WrongMasterPassword:
            return "Неверный мастер-пароль";
        case Message::MasterPasswordTooShort:
            return "Мастер-пароль должен быть не короче 8 символов";
        case Message::WriteFailed:
            return "Не удалось записать файл хранилища";
        case Message::DamagedEntry:
            return "Повреждённая запись";
        case Message::UnknownItemType:
            return "Неизвестный тип записи";
        case Message::ItemNotUtf8:
            return "Текст записи не в кодировке UTF-8";
        case Message::VaultInUse:
            return "Хранилище уже открыто в другой программе";
        case Message::NothingHeld:
            return "Нет записей, ждущих старого пароля";
        case Message::EmptyFile:
            return "Пустой файл";
        case Message::NoPasswordColumn:
            return "Не нашёл колонку password";
        case Message::BackupPasswordTooShort:
            return "Пароль резервной копии должен быть не короче 8 символов";
        case Message::BackupWrongPassword:
            return "Неверный пароль резервной копии";
        case Message::BackupDamaged:
            return "Файл повреждён или это не резервная копия Vault";
        case Message::FileUnreadable:
            return "Не удалось прочитать файл";
        case Message::FileUnwritable:
            return "Не удалось записать файл";
        case Message::UnknownFormat:
            return "Не узнал формат файла. Подходят CSV, JSON и XML менеджеров паролей и "
                   "приложений-аутентификаторов, XML KeePass 2, ссылки otpauth:// и "
                   "otpauth-migration:// и картинки с их QR-кодами";
        case Message::EncryptedExport:
            return "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл";
        case Message::ImportDamaged:
            return "Файл повреждён: {}. Ничего не импортировано";
        case Message::MigrationDamaged:
            return "Ссылка переноса кодов повреждена: {}. Ничего не импортировано";
        case Message::MigrationPartsMissing:
            return "Перенос кодов неполный: не хватает {}. Выберите все картинки или ссылки "
                   "переноса вместе";
        case Message::NothingToImport:
            return "В файле нет записей, которые можно импортировать";
        case Message::IsBackup:
            return "Это резервная копия Vault: откройте её через «Восстановить из копии»";
        case Message::SkippedCounterCode:
            return "код по счётчику (HOTP), а Vault хранит только коды по времени (TOTP)";
        case Message::SkippedKind:
            return "Vault не хранит записи вида «{}»";
        case Message::SkippedAlgorithm:
            return "алгоритм {} не поддерживается";
        case Message::SkippedDigits:
            return "длина кода {} не поддерживается (бывает от 6 до 8 цифр)";
        case Message::SkippedRecycled:
            return "лежит в корзине";
        case Message::BreachListUnreadable:
            return "Не удалось открыть список утечек: {}";
        case Message::StrengthEmpty:
            return "Введите пароль";
        case Message::StrengthNamesItem:
            return "Пароль содержит название записи, имя пользователя или адрес сайта";
        case Message::StrengthCommonWord:
            return "Распространённые слова и пароли подбирают первыми";
        case Message::StrengthLookAlikes:
            return "Замена букв похожими цифрами и знаками почти не помогает";
        case Message::StrengthKeyboardRow:
            return "Соседние клавиши вроде «qwerty» легко угадать";
        case Message::StrengthSequence:
            return "Последовательности вроде «abc» или «654» легко угадать";
        case Message::StrengthRepeats:
            return "Повторы вроде «aaa» или «abcabc» легко угадать";
        case Message::StrengthDate:
            return "Даты и годы легко угадать";
        case Message::StrengthTooShort:
            return "Слишком короткий: нужно хотя бы 8 символов";
        case Message::StrengthAddMore:
            return "Добавьте ещё слово или несколько случайных символов";
        case Message::NoConnection:
            return "Нет связи с сервером";
        case Message::WrongLogin:
            return "Неверный логин или пароль";
        case Message::CodeRejected:
            return "Код не подошёл или устарел";
        case Message::SignInAgain:
            return "Нужно войти заново";
        case Message::WrongInvite:
            return "Неверный ключ регистрации";
        case Message::LoginTaken:
            return "Такой логин уже занят";
        case Message::TooManyAttempts:
            return "Слишком много попыток, подождите несколько минут";
        case Message::HubStatus:
            return "Сервер ответил {}";
        case Message::HubSaid:
            return "{}";
        case Message::HubNotConfigured:
            return "Сервер не настроен в этой сборке";
        case Message::AccountHasOtherVault:
            return "У аккаунта уже есть другое хранилище. Сотрите хранилище на этом устройстве и "
                   "войдите снова";
        case Message::AccountVaultFirst:
            return "Сначала получите хранилище аккаунта с сервера";
        case Message::HubAddressInvalid:
            return "Нужен адрес вида https://сервер (http — только на этом компьютере)";
        case Message::HubFixedByEnvironment:
            return "Сервер задан переменной окружения VAULT_HUB_URL";
        case Message::SignOutFirst:
            return "Сначала выйдите из аккаунта";
        case Message::HubSettingsNotSaved:
            return "Не удалось сохранить настройки сервера";
        case Message::HubFingerprintInvalid:
            return "Отпечаток сертификата — это 64 шестнадцатеричные цифры SHA-256";
        case Message::MasterPasswordChangedElsewhere:
            return "Мастер-пароль изменён на другом устройстве: введите новый";
        case Message::HubBadRequest:
            return "Сервер не понял запрос";
        case Message::HubRequestTooLarge:
            return "Слишком большой запрос";
        case Message::HubNoSuchAddress:
            return "Нет такого адреса на сервере";
        case Message::HubFault:
            return "Ошибка на сервере, попробуйте позже";
        case Message::HubPostOnly:
            return "Этот адрес принимает только POST";
        case Message::HubGetOnly:
            return "Этот адрес принимает только GET";
        case Message::HubGetOrPostOnly:
            return "Этот адрес принимает только GET и POST";
        case Message::HubNoSuchCollection:
            return "Нет такой коллекции";
        case Message::HubTooManyRecords:
            return "Слишком много записей в одном запросе (не больше {})";
        case Message::HubRecordTooLarge:
            return "Запись слишком велика";
        case Message::HubAccountFull:
            return "Место аккаунта на сервере занято: удалите ненужные записи или попросите "
                   "администратора сервера увеличить квоту";
        case Message::HubNoIcon:
            return "Нет значка";
        case Message::HubIconsBusy:
            return "Сервер занят поиском других значков, попробуйте позже";
        case Message::NotTotpLink:
            return "Это не ссылка otpauth://totp";
        case Message::NoQrCode:
            return "На картинке не нашёл QR-код";
        case Message::MessageTooDeep:
            return "Слишком глубокая вложенность в сообщении";
        // The page's own protocol texts: its code, not a person, reads them.
        case Message::BadMessage:
            return "bad message";
        case Message::UnknownMethod:
            return "unknown method";
        case Message::ShuttingDown:
            return "Приложение закрывается";
        case Message::Unexpected:
            return "Непредвиденная ошибка";
    }
    return "Непредвиденная ошибка";
}

std::string messageText(Message code, std::string_view detail) {
    std::string text(messagePattern(code));
    if (auto slot = text.find("{}"); slot != std::string::npos) {
        text.replace(slot, 2, detail);
    }
    return text;
}

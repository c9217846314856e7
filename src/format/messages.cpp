/*
 * Turns a Message code into words: messagePattern gives the wording, messageName gives the
 * enumerator's own spelling, and messageText puts a detail into the wording. The first two return
 * views of string literals, which stay valid for the whole run, while messageText builds a string
 * that the caller owns. Nothing here keeps state, so calls may come in any order. A new code needs
 * a case in both switches, and at most one "{}" in its wording, since messageText fills only the
 * first.
 */
#include "format/messages.h"

// Returns the wording with its slot unfilled: for hubStatus the result still contains "{}". A
// caller that shows the text to a person should go through messageText for such codes.
std::string_view messagePattern(Message code) {
    // A switch rather than a table so that the compiler names any code left without words.
    switch (code) {
        case Message::vaultLocked:
            return "Хранилище закрыто";
        case Message::vaultExists:
            return "Хранилище уже есть";
        case Message::noVault:
            return "Хранилища нет";
        case Message::wrongMasterPassword:
            return "Неверный мастер-пароль";
        case Message::masterPasswordTooShort:
            // The 8 is part of the words and not filled in from a constant, so a change of the
            // minimum length has to be repeated here by hand. The same holds for
            // backupPasswordTooShort and strengthTooShort.
            return "Мастер-пароль должен быть не короче 8 символов";
        case Message::writeFailed:
            return "Не удалось записать файл хранилища";
        case Message::damagedEntry:
            return "Повреждённая запись";
        case Message::unknownItemType:
            return "Неизвестный тип записи";
        case Message::itemNotUtf8:
            return "Текст записи не в кодировке UTF-8";
        case Message::vaultInUse:
            return "Хранилище уже открыто в другой программе";
        case Message::nothingHeld:
            return "Нет записей, ждущих старого пароля";
        case Message::emptyFile:
            return "Пустой файл";
        case Message::noPasswordColumn:
            return "Не нашёл колонку password";
        case Message::backupPasswordTooShort:
            return "Пароль резервной копии должен быть не короче 8 символов";
        case Message::backupWrongPassword:
            return "Неверный пароль резервной копии";
        case Message::backupDamaged:
            return "Файл повреждён или это не резервная копия Vault";
        case Message::fileUnreadable:
            return "Не удалось прочитать файл";
        case Message::fileUnwritable:
            return "Не удалось записать файл";
        case Message::unknownFormat:
            // The compiler joins the adjacent literals into one string with nothing between them,
            // so each piece but the last ends with its own space. Without it "и" and "приложений"
            // would run together.
            return "Не узнал формат файла. Подходят CSV, JSON и XML менеджеров паролей и "
                   "приложений-аутентификаторов, XML KeePass 2, ссылки otpauth:// и "
                   "otpauth-migration:// и картинки с их QR-кодами";
        case Message::encryptedExport:
            return "Файл зашифрован: выгрузите записи без шифрования и импортируйте тот файл";
        case Message::importDamaged:
            // The detail lands in the middle of the text, before a fixed full stop. It should
            // therefore carry no full stop of its own, and an empty one would leave a bare colon
            // followed by a stop.
            return "Файл повреждён: {}. Ничего не импортировано";
        case Message::migrationDamaged:
            return "Ссылка переноса кодов повреждена: {}. Ничего не импортировано";
        case Message::migrationPartsMissing:
            // The detail follows "не хватает", which takes the genitive in Russian, so it has to
            // be a phrase in that case to read correctly.
            return "Перенос кодов неполный: не хватает {}. Выберите все картинки или ссылки "
                   "переноса вместе";
        case Message::nothingToImport:
            return "В файле нет записей, которые можно импортировать";
        case Message::isBackup:
            // Sends the reader to a command by its quoted name, so the name here and the one on
            // screen must change together.
            return "Это резервная копия Vault: откройте её через «Восстановить из копии»";
        case Message::skippedCounterCode:
            // The reasons for skipping a record are phrased as fragments, without a capital unless
            // they open with a name. They suit a place after other words better than a line of
            // their own.
            return "код по счётчику (HOTP), а Vault хранит только коды по времени (TOTP)";
        case Message::skippedKind:
            return "Vault не хранит записи вида «{}»";
        case Message::skippedAlgorithm:
            return "алгоритм {} не поддерживается";
        case Message::skippedDigits:
            // The slot takes the refused length, while the accepted range is fixed text: a detail
            // of "10" gives "длина кода 10 не поддерживается (бывает от 6 до 8 цифр)".
            return "длина кода {} не поддерживается (бывает от 6 до 8 цифр)";
        case Message::skippedRecycled:
            return "лежит в корзине";
        case Message::breachListUnreadable:
            return "Не удалось открыть список утечек: {}";
        case Message::strengthEmpty:
            // None of the strength hints has a slot, so a detail passed along with one of them is
            // dropped by messageText. The quoted samples in them are fixed text, not parts of the
            // password being judged.
            return "Введите пароль";
        case Message::strengthNamesItem:
            return "Пароль содержит название записи, имя пользователя или адрес сайта";
        case Message::strengthCommonWord:
            return "Распространённые слова и пароли подбирают первыми";
        case Message::strengthLookAlikes:
            return "Замена букв похожими цифрами и знаками почти не помогает";
        case Message::strengthKeyboardRow:
            return "Соседние клавиши вроде «qwerty» легко угадать";
        case Message::strengthSequence:
            return "Последовательности вроде «abc» или «654» легко угадать";
        case Message::strengthRepeats:
            return "Повторы вроде «aaa» или «abcabc» легко угадать";
        case Message::strengthDate:
            return "Даты и годы легко угадать";
        case Message::strengthTooShort:
            return "Слишком короткий: нужно хотя бы 8 символов";
        case Message::strengthAddMore:
            return "Добавьте ещё слово или несколько случайных символов";
        case Message::noConnection:
            return "Нет связи с сервером";
        case Message::wrongLogin:
            // Names both possibilities without saying which one was wrong, so the text does not
            // reveal whether the login exists. A rewording should keep that.
            return "Неверный логин или пароль";
        case Message::codeRejected:
            return "Код не подошёл или устарел";
        case Message::signInAgain:
            return "Нужно войти заново";
        case Message::wrongInvite:
            return "Неверный ключ регистрации";
        case Message::loginTaken:
            return "Такой логин уже занят";
        case Message::tooManyAttempts:
            return "Слишком много попыток, подождите несколько минут";
        case Message::hubStatus:
            return "Сервер ответил {}";
        case Message::hubSaid:
            // The pattern is nothing but the slot, so the message is exactly the detail, and an
            // empty detail gives an empty message.
            return "{}";
        case Message::hubNotConfigured:
            return "Сервер не настроен в этой сборке";
        case Message::accountHasOtherVault:
            return "У аккаунта уже есть другое хранилище. Сотрите хранилище на этом устройстве и "
                   "войдите снова";
        case Message::accountVaultFirst:
            return "Сначала получите хранилище аккаунта с сервера";
        case Message::hubAddressInvalid:
            return "Нужен адрес вида https://сервер (http — только на этом компьютере)";
        case Message::hubFixedByEnvironment:
            // Spells out the variable's name, so renaming the variable means changing this text as
            // well.
            return "Сервер задан переменной окружения VAULT_HUB_URL";
        case Message::signOutFirst:
            return "Сначала выйдите из аккаунта";
        case Message::hubSettingsNotSaved:
            return "Не удалось сохранить настройки сервера";
        case Message::hubFingerprintInvalid:
            // SHA-256 gives 256 bits and a hexadecimal digit holds 4 of them, hence 64 digits.
            return "Отпечаток сертификата — это 64 шестнадцатеричные цифры SHA-256";
        case Message::masterPasswordChangedElsewhere:
            return "Мастер-пароль изменён на другом устройстве: введите новый";
        case Message::hubBadRequest:
            return "Сервер не понял запрос";
        case Message::hubRequestTooLarge:
            return "Слишком большой запрос";
        case Message::hubNoSuchAddress:
            return "Нет такого адреса на сервере";
        case Message::hubFault:
            return "Ошибка на сервере, попробуйте позже";
        case Message::hubPostOnly:
            return "Этот адрес принимает только POST";
        case Message::hubGetOnly:
            return "Этот адрес принимает только GET";
        case Message::hubGetOrPostOnly:
            return "Этот адрес принимает только GET и POST";
        case Message::hubNoSuchCollection:
            return "Нет такой коллекции";
        case Message::hubTooManyRecords:
            // The slot takes the limit and not the number of records sent: a detail of "500" ends
            // the text with "(не больше 500)".
            return "Слишком много записей в одном запросе (не больше {})";
        case Message::hubRecordTooLarge:
            return "Запись слишком велика";
        case Message::hubAccountFull:
            return "Место аккаунта на сервере занято: удалите ненужные записи или попросите "
                   "администратора сервера увеличить квоту";
        case Message::hubNoIcon:
            return "Нет значка";
        case Message::hubIconsBusy:
            return "Сервер занят поиском других значков, попробуйте позже";
        case Message::notTotpLink:
            return "Это не ссылка otpauth://totp";
        case Message::noQrCode:
            return "На картинке не нашёл QR-код";
        case Message::messageTooDeep:
            return "Слишком глубокая вложенность в сообщении";
        // The page's own protocol texts: its code, not a person, reads them.
        case Message::badMessage:
            return "bad message";
        case Message::unknownMethod:
            return "unknown method";
        // From here on the words are again meant for a person, unlike the two protocol texts
        // above.
        case Message::shuttingDown:
            return "Приложение закрывается";
        case Message::unexpected:
            return "Непредвиденная ошибка";
    }
    // Reached only when code holds a number that matches no case, as a cast from an integer can
    // produce. It stands after the switch because a default label inside would silence the
    // compiler's warning about a missing case.
    return "Непредвиденная ошибка";
}

// The name is the enumerator's spelling, neither translated nor filled with a detail. Renaming an
// enumerator therefore changes the returned string, and whatever compares or stores that string
// has to follow.
std::string_view messageName(Message code) {
    // A switch, so that the compiler names any code left without a name.
#define CODE_NAME(enumerator) \
    case Message::enumerator: \
        return #enumerator;
    // CODE_NAME(vaultLocked) expands to a case for Message::vaultLocked that returns
    // "vaultLocked". Label and string come from the same word, so they cannot drift apart. The
    // macro brings its own semicolon, which is why the lines below have none, and it is undefined
    // again right after the switch.
    switch (code) {
        CODE_NAME(vaultLocked)
        CODE_NAME(vaultExists)
        CODE_NAME(noVault)
        CODE_NAME(wrongMasterPassword)
        CODE_NAME(masterPasswordTooShort)
        CODE_NAME(writeFailed)
        CODE_NAME(damagedEntry)
        CODE_NAME(unknownItemType)
        CODE_NAME(itemNotUtf8)
        CODE_NAME(vaultInUse)
        CODE_NAME(nothingHeld)
        CODE_NAME(emptyFile)
        CODE_NAME(noPasswordColumn)
        CODE_NAME(backupPasswordTooShort)
        CODE_NAME(backupWrongPassword)
        CODE_NAME(backupDamaged)
        CODE_NAME(fileUnreadable)
        CODE_NAME(fileUnwritable)
        CODE_NAME(unknownFormat)
        CODE_NAME(encryptedExport)
        CODE_NAME(importDamaged)
        CODE_NAME(migrationDamaged)
        CODE_NAME(migrationPartsMissing)
        CODE_NAME(nothingToImport)
        CODE_NAME(isBackup)
        CODE_NAME(skippedCounterCode)
        CODE_NAME(skippedKind)
        CODE_NAME(skippedAlgorithm)
        CODE_NAME(skippedDigits)
        CODE_NAME(skippedRecycled)
        CODE_NAME(breachListUnreadable)
        CODE_NAME(strengthEmpty)
        CODE_NAME(strengthNamesItem)
        CODE_NAME(strengthCommonWord)
        CODE_NAME(strengthLookAlikes)
        CODE_NAME(strengthKeyboardRow)
        CODE_NAME(strengthSequence)
        CODE_NAME(strengthRepeats)
        CODE_NAME(strengthDate)
        CODE_NAME(strengthTooShort)
        CODE_NAME(strengthAddMore)
        CODE_NAME(noConnection)
        CODE_NAME(wrongLogin)
        CODE_NAME(codeRejected)
        CODE_NAME(signInAgain)
        CODE_NAME(wrongInvite)
        CODE_NAME(loginTaken)
        CODE_NAME(tooManyAttempts)
        CODE_NAME(hubStatus)
        CODE_NAME(hubSaid)
        CODE_NAME(hubNotConfigured)
        CODE_NAME(accountHasOtherVault)
        CODE_NAME(accountVaultFirst)
        CODE_NAME(hubAddressInvalid)
        CODE_NAME(hubFixedByEnvironment)
        CODE_NAME(signOutFirst)
        CODE_NAME(hubSettingsNotSaved)
        CODE_NAME(hubFingerprintInvalid)
        CODE_NAME(masterPasswordChangedElsewhere)
        CODE_NAME(hubBadRequest)
        CODE_NAME(hubRequestTooLarge)
        CODE_NAME(hubNoSuchAddress)
        CODE_NAME(hubFault)
        CODE_NAME(hubPostOnly)
        CODE_NAME(hubGetOnly)
        CODE_NAME(hubGetOrPostOnly)
        CODE_NAME(hubNoSuchCollection)
        CODE_NAME(hubTooManyRecords)
        CODE_NAME(hubRecordTooLarge)
        CODE_NAME(hubAccountFull)
        CODE_NAME(hubNoIcon)
        CODE_NAME(hubIconsBusy)
        CODE_NAME(notTotpLink)
        CODE_NAME(noQrCode)
        CODE_NAME(messageTooDeep)
        CODE_NAME(badMessage)
        CODE_NAME(unknownMethod)
        CODE_NAME(shuttingDown)
        CODE_NAME(unexpected)
    }
#undef CODE_NAME
    // Gives a value outside the enumeration the same name as Message::unexpected, matching the
    // fallback wording in messagePattern, so a caller gets a usable name for it too.
    return "unexpected";
}

// Works on a copy of the pattern, since the literal itself cannot be changed. The detail is
// inserted as it is, with no escaping, so a caller that puts the result into JSON or markup has to
// escape it there.
std::string messageText(Message code, std::string_view detail) {
    std::string text(messagePattern(code));
    // A pattern without a slot is returned unchanged and the detail is ignored, so passing one is
    // harmless. An empty detail with a slot simply removes the braces.
    if (auto slot = text.find("{}"); slot != std::string::npos) {
        // The 2 is the length of "{}". For hubStatus and the detail "503" the text becomes "Сервер
        // ответил 503". The search is not repeated afterwards, so braces inside the detail itself
        // stay as they are.
        text.replace(slot, 2, detail);
    }
    return text;
}

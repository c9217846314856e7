/*
 * Turns a message code into the sentence the user reads. `englishPattern` maps the code to a fixed
 * English pattern, which doubles as the gettext key; `messageWords` looks that key up with `tr`
 * and lets `fill` put the detail in place of "{}". A `VaultError` takes the same path with its own
 * code and detail. No state is kept here, but the language comes from `useLocaleLanguage`, which
 * has to run first for translations to be found.
 */
#include "cli/message_words.h"

#include "cli/language.h"
#include "vault/vault_error.h"

// The result is a string literal in every case, so callers may keep the pointer and must not free
// it. `N_` expands to its argument and leaves the text in English: it only marks the literal for
// extraction, and `tr` in `messageWords` does the lookup. Rewording a literal changes its key, so
// English shows until the translations carry the new text.
const char* englishPattern(Message code) {
    // A switch rather than a table so that the compiler names any code left without words.
    switch (code) {
        case Message::vaultLocked:
            return N_("The vault is locked");
        case Message::vaultExists:
            return N_("A vault already exists");
        case Message::noVault:
            return N_("There is no vault");
        case Message::wrongMasterPassword:
            return N_("Wrong master password");
        case Message::masterPasswordTooShort:
            // The 8 is part of the text and not passed in as the detail, so it has to change
            // together with the limit it describes, and in the translations too.
            return N_("The master password must be at least 8 characters long");
        case Message::writeFailed:
            return N_("Could not write the vault file");
        case Message::damagedEntry:
            return N_("Damaged entry");
        case Message::unknownItemType:
            return N_("Unknown item type");
        case Message::itemNotUtf8:
            return N_("The item's text is not UTF-8");
        case Message::vaultInUse:
            return N_("The vault is already open in another program");
        case Message::nothingHeld:
            return N_("No changes wait for the old password");
        case Message::emptyFile:
            return N_("The file is empty");
        case Message::noPasswordColumn:
            return N_("No password column found");
        case Message::backupPasswordTooShort:
            return N_("The backup password must be at least 8 characters long");
        case Message::backupWrongPassword:
            return N_("Wrong backup password");
        case Message::backupDamaged:
            return N_("The file is damaged or is not a Vault backup");
        case Message::fileUnreadable:
            return N_("Could not read the file");
        case Message::fileUnwritable:
            return N_("Could not write the file");
        case Message::unknownFormat:
            // Adjacent literals join into one string before gettext sees them, so the whole
            // paragraph is a single key. The space that ends a piece matters: without it "password
            // managers" and "and authenticator apps" would run together.
            return N_(
                "Unknown file format. These are read: CSV, the JSON and XML of password managers "
                "and authenticator apps, KeePass 2 XML, otpauth:// and otpauth-migration:// links "
                "and images of their QR codes");
        case Message::encryptedExport:
            return N_(
                "The file is encrypted: export the items without encryption and import that file");
        case Message::importDamaged:
            return N_("The file is damaged: {}. Nothing was imported");
        case Message::migrationDamaged:
            return N_("The code transfer link is damaged: {}. Nothing was imported");
        case Message::migrationPartsMissing:
            // No plural form is chosen, since the text goes through `tr` and not `trn`. The detail
            // stands before "missing" as it is: "2" gives "The code transfer is incomplete: 2
            // missing."
            return N_(
                "The code transfer is incomplete: {} missing. Choose all its images or links "
                "together");
        case Message::nothingToImport:
            return N_("The file holds no items that can be imported");
        case Message::isBackup:
            return N_("This is a Vault backup: open it with restore");
        case Message::skippedCounterCode:
            return N_("a counter-based code (HOTP), and Vault keeps time-based codes (TOTP) only");
        case Message::skippedKind:
            // The curly quotes are part of the key, so the translations have to spell them the
            // same way in their English text.
            return N_("Vault does not keep items of the kind “{}”");
        case Message::skippedAlgorithm:
            return N_("the algorithm {} is not supported");
        case Message::skippedDigits:
            // The detail is the refused digit count, while the accepted range is fixed text: "10"
            // gives "codes of 10 digits are not supported (6 to 8 are)".
            return N_("codes of {} digits are not supported (6 to 8 are)");
        case Message::skippedRecycled:
            return N_("it is in the recycle bin");
        case Message::breachListUnreadable:
            return N_("Could not open the breach list: {}");
        case Message::strengthEmpty:
            return N_("Enter a password");
        case Message::strengthNamesItem:
            return N_("The password contains the item's title, user name or site");
        case Message::strengthCommonWord:
            return N_("Common words and passwords are guessed first");
        case Message::strengthLookAlikes:
            return N_("Replacing letters with similar digits and symbols barely helps");
        case Message::strengthKeyboardRow:
            return N_("Neighbouring keys like “qwerty” are easy to guess");
        case Message::strengthSequence:
            return N_("Sequences like “abc” or “654” are easy to guess");
        case Message::strengthRepeats:
            return N_("Repeats like “aaa” or “abcabc” are easy to guess");
        case Message::strengthDate:
            return N_("Dates and years are easy to guess");
        case Message::strengthTooShort:
            return N_("Too short: use at least 8 characters");
        case Message::strengthAddMore:
            return N_("Add another word or a few random characters");
        case Message::noConnection:
            return N_("Cannot reach the server");
        case Message::wrongLogin:
            return N_("Wrong login or password");
        case Message::codeRejected:
            return N_("The code is wrong or has expired");
        case Message::signInAgain:
            return N_("Please sign in again");
        case Message::wrongInvite:
            return N_("Wrong invitation key");
        case Message::loginTaken:
            return N_("This login is already taken");
        case Message::tooManyAttempts:
            return N_("Too many attempts, wait a few minutes");
        case Message::hubStatus:
            return N_("The server answered {}");
        case Message::hubSaid:
            // The detail is the whole message here. `messageWords` recognises exactly this text,
            // so adding even a space to it would send it to gettext.
            return "{}";
        case Message::hubNotConfigured:
            return N_("No server is configured in this build");
        case Message::accountHasOtherVault:
            return N_(
                "The account already has another vault. Erase the vault on this device and "
                "sign in again");
        case Message::accountVaultFirst:
            return N_("First fetch the account's vault from the server");
        case Message::hubAddressInvalid:
            return N_("An address like https://server is needed (http only on this computer)");
        case Message::hubFixedByEnvironment:
            return N_("The server is set by the VAULT_HUB_URL environment variable");
        case Message::signOutFirst:
            return N_("Sign out of the account first");
        case Message::hubSettingsNotSaved:
            return N_("Could not save the server settings");
        case Message::hubFingerprintInvalid:
            return N_("A certificate fingerprint is 64 hexadecimal digits of SHA-256");
        case Message::masterPasswordChangedElsewhere:
            return N_("The master password was changed on another device: enter the new one");
        case Message::hubBadRequest:
            return N_("The server did not understand the request");
        case Message::hubRequestTooLarge:
            return N_("The request is too large");
        case Message::hubNoSuchAddress:
            return N_("The server has no such address");
        case Message::hubFault:
            return N_("Server error, try again later");
        case Message::hubPostOnly:
            return N_("This address only accepts POST");
        case Message::hubGetOnly:
            return N_("This address only accepts GET");
        case Message::hubGetOrPostOnly:
            return N_("This address only accepts GET and POST");
        case Message::hubNoSuchCollection:
            return N_("No such collection");
        case Message::hubTooManyRecords:
            // Unlike the password lengths, this limit comes in as the detail, so the text follows
            // the caller's number: "500" ends it with "(at most 500)".
            return N_("Too many records in one request (at most {})");
        case Message::hubRecordTooLarge:
            return N_("The record is too large");
        case Message::hubAccountFull:
            return N_(
                "The account's space on the server is full: delete records you no longer need "
                "or ask the server's administrator to raise the quota");
        case Message::hubNoIcon:
            return N_("No icon");
        case Message::hubIconsBusy:
            return N_("The server is busy finding other icons, try again later");
        case Message::notTotpLink:
            return N_("This is not an otpauth://totp link");
        case Message::noQrCode:
            return N_("No QR code found in the image");
        case Message::messageTooDeep:
            return N_("The message is nested too deeply");
        // The page's protocol texts are the same in every language.
        case Message::badMessage:
            // Without `N_` the text is not marked for translation. `messageWords` still passes it
            // to `tr`, which hands back the English when there is no entry for it.
            return "bad message";
        case Message::unknownMethod:
            return "unknown method";
        case Message::shuttingDown:
            return N_("The application is closing");
        case Message::unexpected:
            return N_("Unexpected error");
    }
    // Reached when `code` matches no case, such as an integer cast to the type. It stands after
    // the switch because a `default` label would silence the compiler's warning about a missing
    // case. Repeating the text of `unexpected` reuses its translation.
    return N_("Unexpected error");
}

// `fill` gets exactly one value, so only the first "{}" of a pattern is replaced and a second
// would stay in the text. A pattern without a slot ignores the detail, and an empty detail just
// removes the slot. The detail is neither translated nor scanned again. Example: `hubStatus` with
// "502" gives "The server answered 502" in English.
std::string messageWords(Message code, std::string_view detail) {
    const char* english = englishPattern(code);
    // A text without words of its own ("{}") is not looked up: gettext would
    // answer an empty text with the catalogue's header.
    return fill(std::string_view(english) == "{}" ? english : tr(english), {detail});
}

// The result is a new string with no view into the error, so it may outlive the exception it was
// made from.
std::string messageWords(const VaultError& error) {
    return messageWords(error.code(), error.detail());
}

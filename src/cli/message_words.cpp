#include "cli/message_words.h"

#include "cli/language.h"
#include "vault/vault_error.h"

const char* englishPattern(Message code) {
    // A switch rather than a table so that the compiler names any code left without words.
    switch (code) {
        case Message::VaultLocked:
            return N_("The vault is locked");
        case Message::VaultExists:
            return N_("A vault already exists");
        case Message::NoVault:
            return N_("There is no vault");
        case Message::WrongMasterPassword:
            return N_("Wrong master password");
        case Message::MasterPasswordTooShort:
            return N_("The master password must be at least 8 characters long");
        case Message::WriteFailed:
            return N_("Could not write the vault file");
        case Message::DamagedEntry:
            return N_("Damaged entry");
        case Message::UnknownItemType:
            return N_("Unknown item type");
        case Message::ItemNotUtf8:
            return N_("The item's text is not UTF-8");
        case Message::VaultInUse:
            return N_("The vault is already open in another program");
        case Message::NothingHeld:
            return N_("No changes wait for the old password");
        case Message::EmptyFile:
            return N_("The file is empty");
        case Message::NoPasswordColumn:
            return N_("No password column found");
        case Message::BackupPasswordTooShort:
            return N_("The backup password must be at least 8 characters long");
        case Message::BackupWrongPassword:
            return N_("Wrong backup password");
        case Message::BackupDamaged:
            return N_("The file is damaged or is not a Vault backup");
        case Message::FileUnreadable:
            return N_("Could not read the file");
        case Message::FileUnwritable:
            return N_("Could not write the file");
        case Message::UnknownFormat:
            return N_(
                "Unknown file format. These are read: CSV, the JSON and XML of password managers "
                "and authenticator apps, KeePass 2 XML, otpauth:// and otpauth-migration:// links "
                "and images of their QR codes");
        case Message::EncryptedExport:
            return N_(
                "The file is encrypted: export the items without encryption and import that file");
        case Message::ImportDamaged:
            return N_("The file is damaged: {}. Nothing was imported");
        case Message::MigrationDamaged:
            return N_("The code transfer link is damaged: {}. Nothing was imported");
        case Message::MigrationPartsMissing:
            return N_(
                "The code transfer is incomplete: {} missing. Choose all its images or links "
                "together");
        case Message::NothingToImport:
            return N_("The file holds no items that can be imported");
        case Message::IsBackup:
            return N_("This is a Vault backup: open it with restore");
        case Message::SkippedCounterCode:
            return N_("a counter-based code (HOTP), and Vault keeps time-based codes (TOTP) only");
        case Message::SkippedKind:
            return N_("Vault does not keep items of the kind “{}”");
        case Message::SkippedAlgorithm:
            return N_("the algorithm {} is not supported");
        case Message::SkippedDigits:
            return N_("codes of {} digits are not supported (6 to 8 are)");
        case Message::SkippedRecycled:
            return N_("it is in the recycle bin");
        case Message::BreachListUnreadable:
            return N_("Could not open the breach list: {}");
        case Message::StrengthEmpty:
            return N_("Enter a password");
        case Message::StrengthNamesItem:
            return N_("The password contains the item's title, user name or site");
        case Message::StrengthCommonWord:
            return N_("Common words and passwords are guessed first");
        case Message::StrengthLookAlikes:
            return N_("Replacing letters with similar digits and symbols barely helps");
        case Message::StrengthKeyboardRow:
            return N_("Neighbouring keys like “qwerty” are easy to guess");
        case Message::StrengthSequence:
            return N_("Sequences like “abc” or “654” are easy to guess");
        case Message::StrengthRepeats:
            return N_("Repeats like “aaa” or “abcabc” are easy to guess");
        case Message::StrengthDate:
            return N_("Dates and years are easy to guess");
        case Message::StrengthTooShort:
            return N_("Too short: use at least 8 characters");
        case Message::StrengthAddMore:
            return N_("Add another word or a few random characters");
        case Message::NoConnection:
            return N_("Cannot reach the server");
        case Message::WrongLogin:
            return N_("Wrong login or password");
        case Message::CodeRejected:
            return N_("The code is wrong or has expired");
        case Message::SignInAgain:
            return N_("Please sign in again");
        case Message::WrongInvite:
            return N_("Wrong invitation key");
        case Message::LoginTaken:
            return N_("This login is already taken");
        case Message::TooManyAttempts:
            return N_("Too many attempts, wait a few minutes");
        case Message::HubStatus:
            return N_("The server answered {}");
        case Message::HubSaid:
            return "{}";
        case Message::HubNotConfigured:
            return N_("No server is configured in this build");
        case Message::AccountHasOtherVault:
            return N_(
                "The account already has another vault. Erase the vault on this device and "
                "sign in again");
        case Message::AccountVaultFirst:
            return N_("First fetch the account's vault from the server");
        case Message::HubAddressInvalid:
            return N_("An address like https://server is needed (http only on this computer)");
        case Message::HubFixedByEnvironment:
            return N_("The server is set by the VAULT_HUB_URL environment variable");
        case Message::SignOutFirst:
            return N_("Sign out of the account first");
        case Message::HubSettingsNotSaved:
            return N_("Could not save the server settings");
        case Message::HubFingerprintInvalid:
            return N_("A certificate fingerprint is 64 hexadecimal digits of SHA-256");
        case Message::MasterPasswordChangedElsewhere:
            return N_("The master password was changed on another device: enter the new one");
        case Message::HubBadRequest:
            return N_("The server did not understand the request");
        case Message::HubRequestTooLarge:
            return N_("The request is too large");
        case Message::HubNoSuchAddress:
            return N_("The server has no such address");
        case Message::HubFault:
            return N_("Server error, try again later");
        case Message::HubPostOnly:
            return N_("This address only accepts POST");
        case Message::HubGetOnly:
            return N_("This address only accepts GET");
        case Message::HubGetOrPostOnly:
            return N_("This address only accepts GET and POST");
        case Message::HubNoSuchCollection:
            return N_("No such collection");
        case Message::HubTooManyRecords:
            return N_("Too many records in one request (at most {})");
        case Message::HubRecordTooLarge:
            return N_("The record is too large");
        case Message::HubAccountFull:
            return N_(
                "The account's space on the server is full: delete records you no longer need "
                "or ask the server's administrator to raise the quota");
        case Message::HubNoIcon:
            return N_("No icon");
        case Message::HubIconsBusy:
            return N_("The server is busy finding other icons, try again later");
        case Message::NotTotpLink:
            return N_("This is not an otpauth://totp link");
        case Message::NoQrCode:
            return N_("No QR code found in the image");
        case Message::MessageTooDeep:
            return N_("The message is nested too deeply");
        // The page's protocol texts are the same in every language.
        case Message::BadMessage:
            return "bad message";
        case Message::UnknownMethod:
            return "unknown method";
        case Message::ShuttingDown:
            return N_("The application is closing");
        case Message::Unexpected:
            return N_("Unexpected error");
    }
    return N_("Unexpected error");
}

std::string messageWords(Message code, std::string_view detail) {
    const char* english = englishPattern(code);
    // A text without words of its own ("{}") is not looked up: gettext would
    // answer an empty text with the catalogue's header.
    return fill(std::string_view(english) == "{}" ? english : tr(english), {detail});
}

std::string messageWords(const VaultError& error) {
    return messageWords(error.code(), error.detail());
}

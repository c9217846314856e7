#pragma once
// The catalogue of every text the user can be shown as a failure or notice:
// code talks in codes and compares codes; the words live here only.

#include <string>
#include <string_view>

enum class Message {
    // The vault and its file.
    VaultLocked,
    VaultExists,
    NoVault,
    WrongMasterPassword,
    MasterPasswordTooShort,
    WriteFailed,
    DamagedEntry,
    UnknownItemType,
    ItemNotUtf8,
    VaultInUse,
    NothingHeld,
    // Importing a CSV file.
    EmptyFile,
    NoPasswordColumn,
    // Backups, and imports of the other formats.
    BackupPasswordTooShort,
    BackupWrongPassword,
    BackupDamaged,
    FileUnreadable,
    FileUnwritable,
    UnknownFormat,
    EncryptedExport,
    ImportDamaged,          // the detail says where and what
    MigrationDamaged,       // the detail says what
    MigrationPartsMissing,  // the detail lists the parts
    NothingToImport,
    IsBackup,
    // Why an import left an item out; the detail names what it met.
    SkippedCounterCode,
    SkippedKind,
    SkippedAlgorithm,
    SkippedDigits,
    SkippedRecycled,
    // Password health: the breach list (the detail is its path), and what
    // makes a password guessable.
    BreachListUnreadable,
    StrengthEmpty,
    StrengthNamesItem,
    StrengthCommonWord,
    StrengthLookAlikes,
    StrengthKeyboardRow,
    StrengthSequence,
    StrengthRepeats,
    StrengthDate,
    StrengthTooShort,
    StrengthAddMore,
    // The hub.
    NoConnection,
    WrongLogin,
    CodeRejected,
    SignInAgain,
    WrongInvite,
    LoginTaken,
    TooManyAttempts,
    HubStatus,  // the detail is the HTTP status
    HubSaid,    // the detail is the hub's own text
    HubNotConfigured,
    AccountHasOtherVault,
    AccountVaultFirst,
    HubAddressInvalid,
    HubFixedByEnvironment,
    SignOutFirst,
    HubSettingsNotSaved,
    HubFingerprintInvalid,
    MasterPasswordChangedElsewhere,
    // The hub's refusals that only the hub gives.
    HubBadRequest,
    HubRequestTooLarge,
    HubNoSuchAddress,
    HubFault,
    HubPostOnly,
    HubGetOnly,
    HubGetOrPostOnly,
    HubNoSuchCollection,
    HubTooManyRecords,  // the detail is the most one request may carry
    HubRecordTooLarge,
    HubAccountFull,
    HubNoIcon,
    HubIconsBusy,
    // Page commands.
    NotTotpLink,
    NoQrCode,
    MessageTooDeep,
    BadMessage,
    UnknownMethod,
    // The app itself.
    ShuttingDown,
    Unexpected,
};

// The catalogue entry: fixed words, or a pattern whose "{}" takes the
// failure's variable part.
std::string_view messagePattern(Message code);

// The words the user reads: the pattern with `detail` in its place.
std::string messageText(Message code, std::string_view detail = {});

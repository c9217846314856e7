#pragma once
// The catalogue of every text the user can be shown as a failure or notice:
// code talks in codes and compares codes; the words live here only.

#include <string>
#include <string_view>

enum class Message {
    // The vault and its file.
    vaultLocked,
    vaultExists,
    noVault,
    wrongMasterPassword,
    masterPasswordTooShort,
    writeFailed,
    damagedEntry,
    unknownItemType,
    itemNotUtf8,
    vaultInUse,
    nothingHeld,
    // Importing a CSV file.
    emptyFile,
    noPasswordColumn,
    // Backups, and imports of the other formats.
    backupPasswordTooShort,
    backupWrongPassword,
    backupDamaged,
    fileUnreadable,
    fileUnwritable,
    unknownFormat,
    encryptedExport,
    importDamaged,          // the detail says where and what
    migrationDamaged,       // the detail says what
    migrationPartsMissing,  // the detail lists the parts
    nothingToImport,
    isBackup,
    // Why an import left an item out; the detail names what it met.
    skippedCounterCode,
    skippedKind,
    skippedAlgorithm,
    skippedDigits,
    skippedRecycled,
    // Password health: the breach list (the detail is its path), and what
    // makes a password guessable.
    breachListUnreadable,
    strengthEmpty,
    strengthNamesItem,
    strengthCommonWord,
    strengthLookAlikes,
    strengthKeyboardRow,
    strengthSequence,
    strengthRepeats,
    strengthDate,
    strengthTooShort,
    strengthAddMore,
    // The hub.
    noConnection,
    wrongLogin,
    codeRejected,
    signInAgain,
    wrongInvite,
    loginTaken,
    tooManyAttempts,
    hubStatus,  // the detail is the HTTP status
    hubSaid,    // the detail is the hub's own text
    hubNotConfigured,
    accountHasOtherVault,
    accountVaultFirst,
    hubAddressInvalid,
    hubFixedByEnvironment,
    signOutFirst,
    hubSettingsNotSaved,
    hubFingerprintInvalid,
    masterPasswordChangedElsewhere,
    // The hub's refusals that only the hub gives.
    hubBadRequest,
    hubRequestTooLarge,
    hubNoSuchAddress,
    hubFault,
    hubPostOnly,
    hubGetOnly,
    hubGetOrPostOnly,
    hubNoSuchCollection,
    hubTooManyRecords,  // the detail is the most one request may carry
    hubRecordTooLarge,
    hubAccountFull,
    hubNoIcon,
    hubIconsBusy,
    // Page commands.
    notTotpLink,
    noQrCode,
    messageTooDeep,
    badMessage,
    unknownMethod,
    // The app itself.
    shuttingDown,
    unexpected,
};

// The catalogue entry: fixed words, or a pattern whose "{}" takes the
// failure's variable part.
std::string_view messagePattern(Message code);

// The name a code is known by outside the program (the page decides by it):
// the enumerator's own, "wrongMasterPassword".
std::string_view messageName(Message code);

// The words the user reads: the pattern with `detail` in its place.
std::string messageText(Message code, std::string_view detail = {});

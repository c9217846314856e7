#include "bridge/page_failure.h"

#include <nlohmann/json.hpp>

namespace {

// The name the page knows a catalogue code by: the enumerator's own. A
// switch, so that the compiler names any code left without one.
std::string_view codeName(Message code) {
#define CODE_NAME(enumerator) \
    case Message::enumerator: \
        return #enumerator;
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
    return "unexpected";
}

}  // namespace

std::string pageFailure(const Answer& failure) {
    nlohmann::json told = {{"code", codeName(failure.code)}, {"text", failure.error}};
    return told.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

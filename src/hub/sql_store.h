#pragma once
// The store on a SQL database (SQLite or PostgreSQL, through SqlPool): the
// same tables and statements on both. Sequence numbers come from a counter
// on the account row; a push raises it under that row's lock, so pushes of one
// account are numbered one after the other even across processes, and a
// record becomes visible only with every record numbered before it.

#include <memory>

#include "hub/sql.h"
#include "hub/store.h"

namespace hub {

class SqlStore : public Store {
  public:
    // Creates the tables when missing; with `mustExist`, only those added
    // since, and throws when the database holds no hub at all.
    explicit SqlStore(std::unique_ptr<SqlPool> pool, bool mustExist = false);

    void addInvite(const std::string& inviteHash, int64_t expires) override;
    bool hasInvite(const std::string& inviteHash, int64_t now) override;
    Registration registerAccount(const std::string& inviteHash, const AccountRecord& account,
                                 int64_t now, int64_t& accountId) override;
    std::optional<AccountRecord> account(const std::string& login) override;
    std::vector<AccountSummary> accounts() override;
    bool deleteAccount(const std::string& login) override;

    bool addCode(const std::string& codeHash, const std::string& login, int64_t expires) override;
    std::optional<AccountRecord> takeCode(const std::string& codeHash, int64_t now) override;

    void addToken(const std::string& tokenHash, int64_t accountId, const std::string& device,
                  int64_t now) override;
    std::optional<TokenOwner> tokenOwner(const std::string& tokenHash, int64_t now) override;
    void dropToken(const std::string& tokenHash) override;
    int revokeTokens(const std::string& login, const std::optional<std::string>& device) override;

    Attempts countAttempt(const std::string& key, int64_t now, int64_t window) override;
    Attempts attempts(const std::string& key, int64_t now, int64_t window) override;
    void clearAttempts(const std::string& key) override;
    std::optional<int64_t> takeTurn(const std::string& key, int64_t now, int64_t spacing,
                                    int64_t longest) override;

    std::optional<CursorBasis> cursorBasis(int64_t accountId) override;
    int64_t startOver() override;
    int64_t startAccountOver(int64_t accountId, int64_t seen) override;

    std::vector<RemoteItem> recordsAfter(int64_t accountId, const std::string& collection,
                                         int64_t since, int limit, const std::string& exceptId,
                                         bool& more, size_t maxBytes) override;
    std::optional<RemoteItem> record(int64_t accountId, const std::string& collection,
                                     const std::string& id) override;
    PushResult push(int64_t accountId, const std::string& collection,
                    const std::vector<RemoteItem>& items, int64_t quotaBytes) override;

  private:
    std::unique_ptr<SqlPool> pool_;
};

}  // namespace hub

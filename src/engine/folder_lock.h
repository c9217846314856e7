#pragma once
// FolderLock: one process at a time writes a vault folder. Holds an exclusive
// advisory lock (flock) on a lock file inside the folder for its lifetime.

#include <filesystem>

class FolderLock {
  public:
    // Creates the folder (0700) and the lock file (0600) when missing. Throws
    // VaultError vaultInUse when another holder has the lock. A folder that cannot be created or
    // opened is left to fail later, where the vault writes.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

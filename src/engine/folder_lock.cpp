/*
 * Opens vault.lock in the folder and takes a non-blocking flock, which lasts until the destructor
 * closes the descriptor.
 */
#include "engine/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/atomic_file.h"
#include "vault/vault_error.h"

FolderLock::FolderLock(const std::filesystem::path& folder) {
    try {
        platform::createPrivateFolders(folder);
    } catch (const std::system_error&) {
        // No folder: no lock file either, and the vault's writes report it.
    }
    auto file = folder / "vault.lock";
    // Close-on-exec matters because a child process that inherited the descriptor would keep the
    // lock alive after this one closes it.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        return;
    }
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Read before close, which may change errno. The descriptor must be closed here, as no
        // destructor runs when a constructor throws.
        bool busy = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
        if (busy) {
            throw VaultError(Message::vaultInUse);
        }
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

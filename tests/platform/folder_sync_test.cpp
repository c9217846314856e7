// The folder syncs of writeFileAtomically, seen through fsync: this test
// program defines fsync itself, so the platform library's calls reach it,
// and it records which folders were synced or makes folder syncs fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "platform/atomic_file.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Filled by the fsync below and cleared before each call under test. As a set it shows which
// folders were synced, not how often or in what order.
std::set<fs::path> syncedFolders;
bool failFolderSyncs = false;

bool isFolder(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// The kernel's link gives the resolved path, which is why the first test compares against a
// canonical root. With the error_code a failed lookup yields an empty path instead of an
// exception.
fs::path pathOf(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

}  // namespace

extern "C" int fsync(int fd) {
    if (isFolder(fd)) {
        if (failFolderSyncs) {
            errno = EIO;
            return -1;
        }
        syncedFolders.insert(pathOf(fd));
    }
    // Goes straight to the system call, since calling fsync here would re-enter this function.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST(FolderSync, NewFoldersAreSyncedIntoTheirParentsAndTheFileIntoItsFolder) {
    TempFolder temp;
    const fs::path root = fs::canonical(temp.path());
    syncedFolders.clear();
    platform::writeFileAtomically(root / "a" / "b" / "vault.json", "content");
    EXPECT_EQ(syncedFolders, (std::set<fs::path>{root, root / "a", root / "a" / "b"}));

    // "a" is left from the first call, so just c (into a) and d (into a/c) are new, and root needs
    // no sync.
    syncedFolders.clear();
    platform::createPrivateFolders(root / "a" / "c" / "d");
    EXPECT_EQ(syncedFolders, (std::set<fs::path>{root / "a", root / "a" / "c"}));
}

TEST(FolderSync, AFailedFolderSyncIsReported) {
    TempFolder temp;
    const fs::path file = temp.path() / "vault.json";
    failFolderSyncs = true;
    EXPECT_THROW(platform::writeFileAtomically(file, "content"), std::system_error);
    EXPECT_THROW(platform::writeFileAtomically(temp.path() / "new" / "vault.json", "content"),
                 std::system_error);
    // The flag is shared by the whole program, so it must be reset before another test runs.
    failFolderSyncs = false;
}

/*
 * Replaces files so that a crash leaves either the old or the new content. The content goes to a
 * temporary file in the target's folder, is synced, and takes the target's name by a rename;
 * syncing the folder then makes that name durable. Failures throw through fail, and TempFile
 * cleans up as the exception passes. Writing and later cleanup share temporaryPattern, so they
 * agree on the names.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Reads errno, so no other call may come between the failure and this one.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor and removes the temporary file unless committed.
struct TempFile {
    std::string path;
    int fd = -1;
    bool committed = false;
    // Runs on every exit, including a throw from fail, whose exception already holds the error
    // code.
    ~TempFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!committed) {
            ::unlink(path.c_str());
        }
    }
};

// Makes the names in `dir` durable: a new, renamed or removed entry.
void syncFolder(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("open folder");
    }
    int synced = ::fsync(fd);
    // close may overwrite errno, so the fsync error is kept across it.
    int error = errno;
    ::close(fd);
    if (synced != 0) {
        errno = error;
        fail("fsync folder");
    }
}

// The temporary name of a write of `path`, with mkstemp's six characters.
std::string temporaryPattern(const fs::path& path) {
    return "." + path.filename().string() + ".XXXXXX";
}

}  // namespace

void createPrivateFolders(const fs::path& dir) {
    if (dir.empty()) {
        return;
    }
    std::error_code error;
    if (fs::is_directory(dir, error)) {
        return;
    }
    // Parents come first: for "a/b" with neither present, "a" is made and synced into ".", then
    // "b" into "a". The recursion ends at a folder that exists or at an empty path.
    createPrivateFolders(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) == 0) {
        syncFolder(dir.parent_path());  // the new folder's own name
    } else if (errno != EEXIST) {
        fail("mkdir");
    }
}

void writeFileAtomically(const fs::path& path, std::string_view content, mode_t mode) {
    fs::path dir = path.parent_path();
    createPrivateFolders(dir);

    TempFile temp{(dir.empty() ? fs::path(".") : dir) / temporaryPattern(path)};
    // Replaces the X's in temp.path itself, which from here on is the real file name.
    temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        temp.committed = true;  // nothing was created
        fail("mkstemp");
    }
    if (::fchmod(temp.fd, mode) != 0) {
        fail("fchmod");
    }
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = ::write(temp.fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write");
        }
        // A write may take only part: if 4096 of 10000 bytes went, the next starts at 4096 with
        // 5904 left.
        done += static_cast<std::size_t>(n);
    }
    // Must precede the rename, or a power loss could leave the new name on incomplete data.
    if (::fsync(temp.fd) != 0) {
        fail("fsync");
    }
    if (::close(temp.fd) != 0) {
        // The descriptor may already be released and reused by another thread, so the destructor
        // must not close it again.
        temp.fd = -1;
        fail("close");
    }
    temp.fd = -1;
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
        fail("rename");
    }
    temp.committed = true;
    syncFolder(dir);
}

void removeLeftoverWrites(const fs::path& path) {
    const std::string pattern = temporaryPattern(path);
    const std::string prefix = pattern.substr(0, pattern.size() - 6);
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code error;
    for (const auto& item : fs::directory_iterator(dir, error)) {
        const std::string name = item.path().filename().string();
        // For "notes.txt", ".notes.txt.aB3xY9" matches and ".notes.txt.old" does not. The length
        // test comes first, so stepping back six characters stays inside the name.
        bool leftover = name.size() == pattern.size() && name.starts_with(prefix) &&
                        std::all_of(name.end() - 6, name.end(),
                                    [](unsigned char c) { return std::isalnum(c) != 0; }) &&
                        item.is_regular_file(error);
        if (leftover) {
            fs::remove(item.path(), error);
        }
    }
}

}  // namespace platform

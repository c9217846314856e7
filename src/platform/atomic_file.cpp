#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor and removes the temporary file unless committed.
struct TempFile {
    std::string path;
    int fd = -1;
    bool committed = false;
    ~TempFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!committed) {
            ::unlink(path.c_str());
        }
    }
};

void createFolders(const fs::path& dir) {
    if (dir.empty()) {
        return;
    }
    std::error_code error;
    if (fs::is_directory(dir, error)) {
        return;
    }
    createFolders(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("mkdir");
    }
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view content, mode_t mode) {
    fs::path dir = path.parent_path();
    createFolders(dir);

    TempFile temp{(dir.empty() ? fs::path(".") : dir) /
                  ("." + path.filename().string() + ".XXXXXX")};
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
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd) != 0) {
        fail("fsync");
    }
    if (::close(temp.fd) != 0) {
        temp.fd = -1;
        fail("close");
    }
    temp.fd = -1;
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
        fail("rename");
    }
    temp.committed = true;

    int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace platform

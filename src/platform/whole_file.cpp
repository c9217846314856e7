#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_io.h"

namespace platform {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::string content;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // One byte more, so that the read that finds the end needs no larger buffer.
        content.resize(static_cast<size_t>(info.st_size) + 1);
    }
    // The size is a hint: a file that grows or shrinks meanwhile is read to its end.
    size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(content.size() + 65536);
        }
        ssize_t got = readSome(fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    content.resize(filled);
    return content;
}

}  // namespace platform

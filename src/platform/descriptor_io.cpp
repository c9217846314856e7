/*
 * Thin loops over POSIX read and write that keep no state between calls; only writeAll continues
 * after a partial transfer.
 */
#include "platform/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

ssize_t readSome(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool writeAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // Zero also ends the loop, since retrying without progress could spin forever.
        if (wrote <= 0) {
            return false;
        }
        // After a short write, say 4 of 10 bytes, the next pass offers the remaining 6 from offset
        // 4.
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace platform

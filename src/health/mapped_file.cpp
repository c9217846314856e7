/*
 * Maps a regular file for reading and passes access hints to the kernel. The descriptor is needed
 * only while the mapping is made, which stays valid after the close.
 */
#include "health/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// The error code comes in as an argument, so `close` cannot overwrite errno before it is reported.
[[noreturn]] void fail(int fd, int error, const std::filesystem::path& file) {
    if (fd >= 0) {
        ::close(fd);
    }
    throw std::system_error(error, std::generic_category(), file.string());
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(fd, errno, file);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(fd, errno, file);
    }
    // A folder can be opened read-only, so it has to be turned away here.
    if (!S_ISREG(info.st_mode)) {
        fail(fd, EINVAL, file);
    }
    size_ = static_cast<size_t>(info.st_size);
    // mmap refuses a length of zero; an empty file keeps a null data_, which the destructor skips.
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            fail(fd, errno, file);
        }
        // Look-ups jump around: read-ahead would only waste memory.
        ::madvise(mapped, size_, MADV_RANDOM);
        data_ = static_cast<const char*>(mapped);
    }
    ::close(fd);
}

void MappedFile::willNeed(size_t offset, size_t length) const {
    static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    if (offset >= size_) {
        return;
    }
    // madvise wants a page-aligned start: with 4096-byte pages, offset 10000 becomes 8192.
    size_t first = offset / page * page;
    size_t end = std::min(size_, offset + length);
    // Only advice: a failure leaves the pages to be read when touched.
    ::madvise(const_cast<char*>(data_) + first, end - first, MADV_WILLNEED);
}

MappedFile::~MappedFile() {
    if (data_) {
        ::munmap(const_cast<char*>(data_), size_);
    }
}

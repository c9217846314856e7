#include "icons/icon_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/descriptor_io.h"

namespace favicons {

void IconCache::prepare() const {
    try {
        platform::createPrivateFolders(folder_);
    } catch (const std::system_error&) {
        // Without the folder every store fails and is dropped: a miss.
    }
}

std::optional<std::string> IconCache::icon(const std::string& domain) const {
    const int fd = ::open((folder_ / (domain + ".icon")).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = platform::readSome(fd, buffer, sizeof buffer);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;  // a folder in its place, for one
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

bool IconCache::recentlyMissing(const std::string& domain) const {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(folder_ / (domain + ".none"), error);
    if (error) {
        return false;
    }
    return std::filesystem::file_time_type::clock::now() - modified < missingLifetime;
}

void IconCache::storeIcon(const std::string& domain, std::string_view bytes) const {
    replace(folder_ / (domain + ".icon"), bytes);
}

void IconCache::storeMissing(const std::string& domain) const {
    replace(folder_ / (domain + ".none"), {});
}

void IconCache::replace(const std::filesystem::path& target, std::string_view bytes) const {
    // 0600: the cache names the sites the user has logins for.
    try {
        platform::writeFileAtomically(target, bytes, 0600);
    } catch (const std::system_error&) {
        // A cache write that fails is dropped: the icon is fetched again next time.
    }
}

}  // namespace favicons

/*
 * Reads the host name into a zeroed buffer whose last byte stays the terminator.
 */
#include "platform/device_name.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string deviceName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "Linux";
    }
    return name;
}

}  // namespace platform

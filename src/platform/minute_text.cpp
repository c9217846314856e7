/*
 * Drops the milliseconds, splits the remaining seconds into calendar fields for the chosen zone,
 * and prints them to the minute, with a suffix for UTC alone.
 */
#include "platform/minute_text.h"

#include <ctime>

namespace platform {

std::string minuteText(int64_t millis, TimeZone zone) {
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    if (zone == TimeZone::utc) {
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    char text[32];
    std::strftime(text, sizeof text,
                  zone == TimeZone::utc ? "%Y-%m-%d %H:%M UTC" : "%Y-%m-%d %H:%M", &parts);
    return text;
}

}  // namespace platform

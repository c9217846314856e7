#pragma once
// A time as people read it to the minute, in the machine's time zone or in UTC.
//
// Thread rules: plain function, safe on any thread.

#include <cstdint>
#include <string>

namespace platform {

enum class TimeZone { local, utc };

// `millis` since 1970 as "2026-12-17 18:32" in local time, or as
// "2026-12-17 18:32 UTC".
std::string minuteText(int64_t millis, TimeZone zone);

}  // namespace platform

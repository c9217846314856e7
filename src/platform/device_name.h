#pragma once
// The name this computer gives the hub for its device list.
// Thread rules: safe from any thread.

#include <string>

namespace platform {

// The host name, or "Linux" when there is none.
std::string deviceName();

}  // namespace platform

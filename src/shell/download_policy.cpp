/*
 * Decides from text alone which URLs may be downloaded and which name the save dialog offers.
 */
#include "shell/download_policy.h"

bool isPageDownload(std::string_view url) {
    return url.starts_with("blob:vault://app/") || url.starts_with("data:");
}

std::string saveFileName(std::string_view suggested, std::string_view fallback) {
    size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name;
    for (char c : suggested) {
        // The cast keeps bytes above 127, which are negative where char is signed, so UTF-8 names
        // such as Cyrillic ones survive.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            name += c;
        }
    }
    if (name.empty() || name == "." || name == "..") {
        return std::string(fallback);
    }
    return name;
}

#pragma once
// Which downloads the app lets through: only files the page builds from its
// own data (a blob: URL the page made, or a data: URL), such as the CSV
// export. Everything else the web view might try to save is refused.
//
// Thread rules: pure functions; any thread.

#include <string>
#include <string_view>

// True for "blob:vault://app/..." and "data:..." URLs; false for every other,
// including blob: URLs of any other origin.
bool isPageDownload(std::string_view url);

// A file name for the save dialog from the name the page suggests: its last
// path component, without control characters; `fallback` when nothing usable remains.
std::string saveFileName(std::string_view suggested, std::string_view fallback = "vault.csv");

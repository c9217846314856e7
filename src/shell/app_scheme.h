#pragma once
// AppScheme's lookup, free of WebKit: maps a "vault:" URL to a file of the
// page folder and says how to serve it. Only regular files inside the folder
// are served; the path is percent-decoded and standardised before the
// containment check, so no spelling of ".." climbs out.
//
// Thread rules: pure functions apart from reading the file; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Keeps the page off the network: scripts, styles, fonts and fetches come
// only from the page's own scheme, with no inline script. Images may also be
// data: URLs (site icons arrive that way) or blob: URLs the page made itself.
inline constexpr char pageContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self'; connect-src 'self'; media-src 'none'; object-src 'none'; "
    "frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";

struct SchemeResource {
    std::string body;
    std::string mimeType;
    // The Content-Security-Policy header to send, empty for none (every HTML file carries one).
    std::string contentSecurityPolicy;
};

// The file `url` names inside `webRoot`: "/" is "index.html", the host, query
// and fragment play no part. None when the path cannot be decoded or does not
// name something inside the folder (the folder itself included).
std::optional<std::filesystem::path> schemeFile(const std::filesystem::path& webRoot,
                                                std::string_view url);

// The MIME type served for a file name, by its extension (any letter case);
// "application/octet-stream" for extensions outside the table.
std::string mimeTypeFor(const std::filesystem::path& file);

// The whole answer to `url`, or none when nothing is served (outside the
// folder, missing, a folder, unreadable).
std::optional<SchemeResource> loadSchemeResource(const std::filesystem::path& webRoot,
                                                 std::string_view url);

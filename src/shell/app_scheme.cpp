/*
 * Answers a request from the page with a file's bytes, its MIME type and, for HTML, a policy
 * header. A request enters at loadSchemeResource, which has schemeFile cut the path out of the
 * URL, decode it and join it to the page folder as plain text. The containment check runs on the
 * normalised result, before the disk is touched. Each step that fails gives an empty optional, so
 * the caller sees one kind of refusal whatever the cause.
 */
#include "shell/app_scheme.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "format/uri.h"

namespace fs = std::filesystem;

namespace {

// Percent-decodes a URL path; a broken escape, text that is not UTF-8 or a
// decoded NUL byte makes it undecodable.
std::optional<std::string> decodedPath(std::string_view text) {
    auto out = Uri::percentDecode(text);
    // C file calls stop at a NUL, so a name holding one could open a different file from the one
    // that was checked.
    if (!out || out->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return out;
}

// The still-encoded path of a URL: after the scheme and the authority, before
// the query and the fragment.
std::string_view urlPath(std::string_view url) {
    size_t colon = url.find(':');
    std::string_view rest = colon == std::string_view::npos ? url : url.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        size_t slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return rest;
}

// The folder path without a trailing separator, "." and ".." removed.
fs::path standardized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // Normalising "/srv/web/" keeps the final slash, which shows as an empty file name;
    // parent_path then yields "/srv/web". A bare "/" has no relative part and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

std::optional<fs::path> schemeFile(const fs::path& webRoot, std::string_view url) {
    auto path = decodedPath(urlPath(url));
    if (!path) {
        return std::nullopt;
    }
    std::string name = *path == "/" ? "index.html" : path->empty() ? "" : path->substr(1);
    std::string root = standardized(webRoot).string();
    // Appended as text, so a name starting with "/" stays inside the folder.
    fs::path file = fs::path(root + "/" + name).lexically_normal();
    // The prefix is compared with its slash, so a sibling folder does not pass: with root
    // "/srv/web", the name "../web-old/a" becomes "/srv/web-old/a" and is refused. The size test
    // refuses "/srv/web/", the folder itself.
    if (!file.string().starts_with(root + "/") || file.string().size() == root.size() + 1) {
        return std::nullopt;
    }
    return file;
}

std::string mimeTypeFor(const fs::path& file) {
    static const std::array<std::pair<const char*, const char*>, 14> types = {{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
    }};
    std::string extension = file.extension().string();
    // tolower is undefined for negative values, hence the unsigned char for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : types) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

std::optional<SchemeResource> loadSchemeResource(const fs::path& webRoot, std::string_view url) {
    auto file = schemeFile(webRoot, url);
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // file ends here as none.
    if (!file || !fs::is_regular_file(*file, error)) {
        return std::nullopt;
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    SchemeResource resource;
    resource.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    resource.mimeType = mimeTypeFor(*file);
    if (resource.mimeType == "text/html") {
        resource.contentSecurityPolicy = pageContentSecurityPolicy;
    }
    return resource;
}

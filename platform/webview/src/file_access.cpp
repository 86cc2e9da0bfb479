/*
 * Turns request paths into files that may be served, reads them and names their content type.
 * `checked_relative_path` decodes and vets the text alone, without touching the disk;
 * `contained_path` then resolves links on disk and compares the result with a root. The two checks
 * complement each other, since clean text can still name a link that leads elsewhere. Failures
 * come back as `Error` values.
 */
#include "platform/webview/file_access.hpp"

#include <platform/base/file.hpp>
#include <platform/base/text/hex.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace platform::webview {

namespace {

    bool refused_component(std::string_view component)
    {
        // An empty component comes from a doubled or trailing slash, as in "a//b" or "a/".
        return component.empty() || component == "." || component == "..";
    }

    // Whether `path` is `root` or lies below it; both canonical.
    bool lies_within(std::filesystem::path const& path, std::filesystem::path const& root)
    {
        auto path_part = path.begin();
        // Comparing whole components matters: "/srv/app-old" begins with the characters of
        // "/srv/app" but is not below it.
        for (auto root_part = root.begin(); root_part != root.end(); ++root_part, ++path_part) {
            if (root_part->empty() && std::next(root_part) == root.end())
                return true; // a root given with a trailing separator
            if (path_part == path.end() || *path_part != *root_part)
                return false;
        }
        return true;
    }

} // namespace

// Decodes once, and leaves "+" as it is. "%41" gives 4 * 16 + 1 = 65, the letter A.
Result<std::string> percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must exist: for "%4" at index 0, 0 + 2 reaches the size 2 and the text is
        // refused.
        if (i + 2 >= text.size())
            return Error { "malformed percent escape" };
        int high = platform::base::text::hex_digit_value(text[i + 1]);
        int low = platform::base::text::hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0)
            return Error { "malformed percent escape" };
        decoded.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own increment steps over the percent sign.
        i += 2;
    }
    return decoded;
}

// Every test runs on the decoded text, so "%2e%2e/x" is refused just like "../x", and "%2F" acts
// as a separator. The result must not be decoded again: "%252e" ends up as the literal name "%2e".
Result<std::filesystem::path> checked_relative_path(std::string_view raw)
{
    auto decoded = percent_decode(raw);
    if (decoded.is_error())
        return decoded.release_error();
    std::string const& text = decoded.value();
    if (text.empty())
        return Error { "empty path" };
    if (text.front() == '/' || text.front() == '~')
        return Error { "path is not relative" };
    if (text.find('\0') != std::string::npos || text.find('\\') != std::string::npos)
        return Error { "path holds a NUL or a backslash" };
    std::filesystem::path path;
    std::size_t start = 0;
    // For "css/a.css" the first pass takes "css" and moves `start` to 4; the second finds no
    // slash, takes "a.css" and returns. The loop ends only through a return.
    while (true) {
        auto end = text.find('/', start);
        auto component = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
        if (refused_component(component))
            return Error { "path has an empty, \".\" or \"..\" component" };
        path /= std::string(component);
        if (end == std::string::npos)
            return path;
        start = end + 1;
    }
}

// Both paths must exist, because `canonical` fails otherwise. It also follows symbolic links, so a
// link below the root that points outside is refused. Callers get the resolved path, not the one
// they passed.
Result<std::filesystem::path> contained_path(std::filesystem::path const& path, std::filesystem::path const& root)
{
    std::error_code error;
    auto canonical_root = std::filesystem::canonical(root, error);
    if (error)
        return Error { "the served folder does not exist: " + error.message() };
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return Error { error.message() };
    if (!lies_within(canonical, canonical_root))
        return Error { "path lies outside the served folder" };
    return canonical;
}

Result<std::filesystem::path> contained_in_any(
    std::filesystem::path const& path, std::vector<std::filesystem::path> const& roots)
{
    // The first root that contains the path wins. A root that does not exist is passed over like
    // one that does not match, and the separate reasons are dropped for one common message.
    for (auto const& root : roots) {
        auto contained = contained_path(path, root);
        if (!contained.is_error())
            return contained;
    }
    return Error { "path lies outside the allowed folders" };
}

Result<std::vector<std::uint8_t>> read_file_bytes(std::filesystem::path const& path)
{
    std::error_code error;
    // Links are followed here. Folders, pipes and devices are turned away before anything is
    // opened, since opening a pipe could block.
    if (!std::filesystem::is_regular_file(path, error))
        return Error { "not a regular file" };
    auto read = platform::base::read_file_bytes(path);
    if (read.is_error())
        return Error { read.error().number == EISDIR || read.error().number == EIO ? "cannot read the file"
                                                                                   : "cannot open the file" };
    return read.release_value();
}

// The returned view refers to a string literal, so it stays valid for the whole run. Unknown or
// absent extensions fall through to the generic binary type.
std::string_view content_type_of(std::filesystem::path const& path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types { {
        { ".css", "text/css" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".html", "text/html; charset=utf-8" },
        { ".htm", "text/html; charset=utf-8" },
        { ".json", "application/json" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".webp", "image/webp" },
        { ".ico", "image/x-icon" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".otf", "font/otf" },
        { ".wasm", "application/wasm" },
        { ".map", "application/json" },
    } };
    // Only the last extension counts: "app.min.JS" gives ".JS", which is lowered to ".js".
    auto extension = path.extension().string();
    // The character is taken as unsigned because `std::tolower` is undefined for negative values
    // other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto const& [known, type] : types) {
        if (extension == known)
            return type;
    }
    return "application/octet-stream";
}

} // namespace platform::webview

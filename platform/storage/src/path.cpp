/*
 * Brings paths to one spelling, without empty or `.` parts, so that services can use them as keys.
 * The three public functions share one splitter, whose parts are views into the caller's text and
 * must not outlive it.
 */
#include <platform/storage/path.hpp>
#include <vector>

namespace platform::storage {

namespace {

    std::vector<std::string_view> split_parts(std::string_view path)
    {
        std::vector<std::string_view> parts;
        while (!path.empty()) {
            auto const slash = path.find('/');
            auto const part = path.substr(0, slash);
            if (!part.empty() && part != ".")
                parts.push_back(part);
            if (slash == std::string_view::npos)
                break;
            path.remove_prefix(slash + 1);
        }
        return parts;
    }

} // namespace

Result<std::string> normalize_path(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return Error { ErrorKind::InvalidPath, "the path holds a NUL byte" };
    std::string key;
    key.reserve(path.size());
    for (auto const part : split_parts(path)) {
        // `..` is refused rather than resolved, so even `a/../b` is an error.
        if (part == "..")
            return Error { ErrorKind::InvalidPath, "the path `" + std::string(path) + "` leaves the service root" };
        key.append(part);
        key.push_back('/');
    }
    // A closing slash marks a folder and is kept: `/a//b/` gives `a/b/`, `./a/b` gives `a/b`, and
    // `/` gives an empty key.
    if (!key.empty() && !path.ends_with('/'))
        key.pop_back();
    return key;
}

bool same_path(std::string_view left, std::string_view right)
{
    auto left_key = normalize_path(left);
    auto right_key = normalize_path(right);
    return !left_key.is_error() && !right_key.is_error() && left_key.value() == right_key.value();
}

std::optional<std::string_view> path_name(std::string_view path)
{
    auto const parts = split_parts(path);
    if (parts.empty() || parts.back() == "..")
        return std::nullopt;
    return parts.back();
}

} // namespace platform::storage

// Storage paths: a normalised path never climbs out of the service root, holds no empty or "." part, and normalises
// to itself.
#include <platform/storage/path.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Splits the path at each slash, so "/a" and "a//b" fail on an empty part. The empty path passes,
// and so does one closing slash: for "a/" the next start is 2, the size, and the loop ends.
bool stays_inside(std::string_view path)
{
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto const part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    // A zero byte would end the path early for code that reads it as a C string.
    return path.find('\0') == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const path(reinterpret_cast<char const*>(data), size);
    (void)platform::storage::path_name(path);
    auto normalized = platform::storage::normalize_path(path);
    if (normalized.is_error())
        return 0;
    auto const& key = normalized.value();
    if (!stays_inside(key))
        std::abort();
    auto again = platform::storage::normalize_path(key);
    // The raw input must also count as the same path as its normalised form.
    if (again.is_error() || again.value() != key || !platform::storage::same_path(path, key))
        std::abort();
    return 0;
}

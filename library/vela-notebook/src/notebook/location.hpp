#pragma once

#include <string_view>

namespace vela_notebook::notebook {

/// Whether the storage address `address` is `location` or lies under it: `location` is a text prefix of `address`
/// that ends at a "/" (its own last character or the next one of `address`). An empty location lies over everything.
inline bool location_lies_under(std::string_view address, std::string_view location)
{
    if (!address.starts_with(location))
        return false;
    return location.empty() || location.ends_with('/') || address.size() == location.size()
        || address[location.size()] == '/';
}

} // namespace vela_notebook::notebook

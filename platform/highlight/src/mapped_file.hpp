#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::highlight::detail {

/// The bytes of the file at `path` mapped read-only, and what keeps them mapped; nothing when it cannot be opened or
/// mapped (or is no regular file). A file mapped is read only where it is asked, with no copy of it made: what a use
/// asks of the megabytes written ahead for a grammar is a part, and a grammar's file is read once, by its digest and
/// its reading, where a read would copy all of it first into memory of its own. The files read so are replaced by a
/// rename, never written in place, so what is mapped stays as it was.
std::optional<std::pair<std::shared_ptr<void const>, std::string_view>> map_file(std::filesystem::path const& path);

} // namespace platform::highlight::detail

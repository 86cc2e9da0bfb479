#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::storage {

/// What a stored path is.
enum class EntryMode : std::uint8_t {
    File,
    Folder,
    Unknown,
};

/// An instant with nanosecond resolution on the system clock.
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

/// What a service tells about a stored path; each service fills what it knows.
struct Metadata {
    EntryMode mode { EntryMode::Unknown };
    std::optional<std::uint64_t> content_length;
    std::optional<std::string> content_type;
    std::optional<std::string> content_disposition;
    std::optional<std::string> cache_control;
    std::optional<Instant> last_modified;

    friend bool operator==(Metadata const&, Metadata const&) = default;
};

/// One listed path, relative to the service root ("/" for the root itself, folders ending with "/").
struct Entry {
    std::string path;
    Metadata metadata;

    friend bool operator==(Entry const&, Entry const&) = default;
};

} // namespace platform::storage

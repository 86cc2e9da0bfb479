#pragma once

#include <platform/base/result.hpp>

#include <cstdint>
#include <string>

namespace platform::storage {

/// What went wrong in a storage call; callers tell "not found" apart, the rest is for display.
enum class ErrorKind : std::uint8_t {
    NotFound,
    IsFolder,
    NotFolder,
    InvalidPath,
    ConfigInvalid,
    Unsupported,
    Unexpected,
};

/// A failure of a storage service: its kind and a display text that names the path or setting involved.
struct Error {
    ErrorKind kind;
    std::string message;

    /// The display text.
    [[nodiscard]] std::string const& to_string() const { return message; }
};

/// A value or an `Error`.
template<typename T> using Result = base::Result<T, Error>;

} // namespace platform::storage

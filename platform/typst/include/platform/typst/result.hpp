#pragma once

#include <platform/base/result.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::typst {

/// What kind of failure an `Error` is.
enum class ErrorKind : std::uint8_t {
    /// The document did not compile, or the helper refused the request.
    Failed,
    /// The helper process ended while it worked on the request (killed, or crashed on the document); the next
    /// request starts a new one.
    HelperStopped,
    /// The request passed its deadline; the helper was stopped and the next request starts a new one.
    TimedOut,
    /// The request's stop was requested; the helper was stopped if it had started on it.
    Cancelled,
    /// The helper ran out of the memory it may take (`HelperPaths::memory_limit`) while it worked on the request; the
    /// next request starts a new one.
    OutOfMemory,
};

/// Where a diagnostic points: the file (below the root, or absolute outside it), whether it is the main file, and the
/// line and column, counted from 1.
struct Location {
    std::string path;
    bool main { false };
    std::size_t line { 1 };
    std::size_t column { 1 };

    friend bool operator==(Location const&, Location const&) = default;
};

/// A failure of the Typst layer: for a failed compile the engine's first error diagnostic as `message`, with its
/// place when the engine knows it and its hints, and every error diagnostic in `diagnostics`; otherwise what could
/// not be done, with no diagnostics.
struct Error {
    Error() = default;
    explicit Error(std::string message_text, std::vector<std::string> diagnostic_messages = {})
        : message(std::move(message_text))
        , diagnostics(std::move(diagnostic_messages))
    {
    }
    Error(ErrorKind error_kind, std::string message_text)
        : message(std::move(message_text))
        , kind(error_kind)
    {
    }

    std::string message;
    std::vector<std::string> diagnostics;
    std::optional<Location> location;
    std::vector<std::string> hints;
    ErrorKind kind { ErrorKind::Failed };
};

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T, Error>;

} // namespace platform::typst

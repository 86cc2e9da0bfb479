#pragma once

#include <platform/base/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform::javascript {

/// What stopped a script or a conversion.
enum class ErrorKind : std::uint8_t {
    /// The script threw (or failed to parse), or a conversion raised an engine error.
    Exception,
    /// The script ran past its time limit and was stopped.
    TimeLimit,
    /// The script needed more memory than its limit and was stopped.
    MemoryLimit,
    /// The engine could not be set up or used (no context, a second evaluation of one context, a helper process that
    /// could not start or answered nonsense).
    Engine,
    /// The run's stop was requested and the script was stopped.
    Cancelled,
};

/// A failure of the script layer: an engine error (its constructor name, message and position), a thrown value that is
/// not an error (`name` empty, `message` its text), or a limit that stopped the script.
struct Error {
    ErrorKind kind { ErrorKind::Exception };
    std::string name;
    std::string message;
    /// The line of the script where the error was raised, when the engine knows it.
    std::optional<unsigned> line;
    /// The engine's stack trace text, when it has one.
    std::string stack;

    /// "TypeError: message (line 3)", the message alone for thrown values and limits.
    [[nodiscard]] std::string display() const;
};

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T, Error>;

} // namespace platform::javascript

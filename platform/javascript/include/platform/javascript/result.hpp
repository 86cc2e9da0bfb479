#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform::javascript {

/// What stopped a script or a conversion.
enum class ErrorKind : std::uint8_t {
    /// The script threw (or failed to parse), or a conversion raised an engine error.
    Exception,
    /// The script ran past its time limit and was stopped.
    TimeLimit,
    /// The process grew past the memory limit while the script ran, and the script was stopped.
    MemoryLimit,
    /// The engine could not be set up or used (no context, a second evaluation of one context).
    Engine,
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
template<typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_error() const { return m_state.index() == 1; }
    T& value()
    {
        assert(!is_error() && "value() of a failed result");
        return std::get<0>(m_state);
    }
    T const& value() const
    {
        assert(!is_error() && "value() of a failed result");
        return std::get<0>(m_state);
    }
    Error const& error() const
    {
        assert(is_error() && "error() of a successful result");
        return std::get<1>(m_state);
    }
    T release_value() { return std::move(value()); }
    Error release_error()
    {
        assert(is_error() && "release_error() of a successful result");
        return std::move(std::get<1>(m_state));
    }

private:
    std::variant<T, Error> m_state;
};

/// Success without a value, or an `Error`.
template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool is_error() const { return m_failed; }
    Error const& error() const
    {
        assert(m_failed && "error() of a successful result");
        return m_error;
    }
    void release_value() { }
    Error release_error()
    {
        assert(m_failed && "release_error() of a successful result");
        return std::move(m_error);
    }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace platform::javascript

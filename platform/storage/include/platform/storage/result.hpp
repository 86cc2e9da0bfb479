#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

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

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> class [[nodiscard]] Result {
public:
    Result(T value) // NOLINT(google-explicit-constructor)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error) // NOLINT(google-explicit-constructor)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    [[nodiscard]] bool is_error() const { return m_state.index() == 1; }
    [[nodiscard]] T& value()
    {
        assert(!is_error() && "value() of a failed result");
        return std::get<0>(m_state);
    }
    [[nodiscard]] T const& value() const
    {
        assert(!is_error() && "value() of a failed result");
        return std::get<0>(m_state);
    }
    [[nodiscard]] Error const& error() const
    {
        assert(is_error() && "error() of a successful result");
        return std::get<1>(m_state);
    }
    // Not [[nodiscard]], so that a try-macro used as a statement may drop the value.
    T release_value() { return std::move(value()); }
    [[nodiscard]] Error release_error()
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
    Result(Error error) // NOLINT(google-explicit-constructor)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    [[nodiscard]] bool is_error() const { return m_failed; }
    [[nodiscard]] Error const& error() const
    {
        assert(m_failed && "error() of a successful result");
        return m_error;
    }
    void release_value() const { }
    [[nodiscard]] Error release_error()
    {
        assert(m_failed && "release_error() of a successful result");
        return std::move(m_error);
    }

private:
    Error m_error { ErrorKind::Unexpected, {} };
    bool m_failed = false;
};

} // namespace platform::storage

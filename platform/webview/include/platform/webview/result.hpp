#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform::webview {

/// A failure of the window layer: what could not be done and why.
struct Error {
    std::string message;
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

} // namespace platform::webview

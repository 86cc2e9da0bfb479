#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform::highlight {

/// A failure of the highlighter: a grammar that cannot be read or a pattern the regex engine rejects.
struct Error {
    std::string message;
};

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> class [[nodiscard]] Result {
public:
    Result(T value) // NOLINT(google-explicit-constructor): `return value;` builds a result.
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error) // NOLINT(google-explicit-constructor): `return error;` builds a result.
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

} // namespace platform::highlight

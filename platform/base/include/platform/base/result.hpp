#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform::base {

/// A failure of a platform layer, as a message in words. Layers whose failures carry more (a kind, a position) use
/// an error type of their own with `Result`.
struct Error {
    std::string message;
};

/// A value or an error; shaped like the framework's result so its try-macro accepts it.
template<typename T, typename E = Error> class [[nodiscard]] Result {
public:
    Result(T value) // NOLINT(google-explicit-constructor): `return value;` builds a result.
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error) // NOLINT(google-explicit-constructor): `return error;` builds a result.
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
    E const& error() const
    {
        assert(is_error() && "error() of a successful result");
        return std::get<1>(m_state);
    }
    T release_value() { return std::move(value()); }
    E release_error()
    {
        assert(is_error() && "release_error() of a successful result");
        return std::move(std::get<1>(m_state));
    }

private:
    std::variant<T, E> m_state;
};

/// Success without a value, or an error.
template<typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) // NOLINT(google-explicit-constructor): `return error;` builds a result.
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool is_error() const { return m_failed; }
    E const& error() const
    {
        assert(m_failed && "error() of a successful result");
        return m_error;
    }
    void release_value() const { }
    E release_error()
    {
        assert(m_failed && "release_error() of a successful result");
        return std::move(m_error);
    }

private:
    E m_error {};
    bool m_failed = false;
};

} // namespace platform::base

#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::base {

/// A failure of a platform layer, as a message in words. Layers whose failures carry more (a kind, a position) use
/// an error type of their own with `Result`.
struct Error {
    std::string message;
};

/// A value of type `T` or an error of type `E`. Reading the side that is not held asserts.
template<typename T, typename E = Error> class [[nodiscard]] Result {
public:
    using ValueType = T;
    using ErrorType = E;

    /// A result holding a value (anything `T` can be built from that is not an `E`).
    template<typename U = T>
    requires(std::is_constructible_v<T,
                 U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> && !std::is_same_v<std::remove_cvref_t<U>, E>)
        Result(U&& value) // NOLINT(google-explicit-constructor): `return value;` builds a result.
        : m_storage(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    /// A result holding an error.
    Result(E error) // NOLINT(google-explicit-constructor): `return error;` builds a result.
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    [[nodiscard]] bool is_error() const { return m_storage.index() == 1; }
    [[nodiscard]] bool has_value() const { return m_storage.index() == 0; }

    /// The held value; asserts that there is one.
    [[nodiscard]] T& value() &
    {
        assert(has_value() && "value() of a result that holds an error");
        return *std::get_if<0>(&m_storage);
    }
    [[nodiscard]] T const& value() const&
    {
        assert(has_value() && "value() of a result that holds an error");
        return *std::get_if<0>(&m_storage);
    }

    /// The held error; asserts that there is one.
    [[nodiscard]] E& error() &
    {
        assert(is_error() && "error() of a result that holds a value");
        return *std::get_if<1>(&m_storage);
    }
    [[nodiscard]] E const& error() const&
    {
        assert(is_error() && "error() of a result that holds a value");
        return *std::get_if<1>(&m_storage);
    }

    /// Moves the held value out; asserts that there is one. Not `[[nodiscard]]`: `TARN_TRY` used as a statement
    /// drops the value, and Clang warns on the discarded last expression of the statement expression.
    T release_value()
    {
        assert(has_value() && "release_value() of a result that holds an error");
        return std::move(*std::get_if<0>(&m_storage));
    }

    /// Moves the held error out; asserts that there is one.
    [[nodiscard]] E release_error()
    {
        assert(is_error() && "release_error() of a result that holds a value");
        return std::move(*std::get_if<1>(&m_storage));
    }

    /// The held value, or `fallback` when the result holds an error.
    template<typename U> [[nodiscard]] T value_or(U&& fallback) const&
    {
        if (has_value())
            return value();
        return static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_storage;
};

/// A result without a value: success, or an error of type `E`. A default-built result is a success.
template<typename E> class [[nodiscard]] Result<void, E> {
public:
    using ValueType = void;
    using ErrorType = E;

    Result() = default;

    /// A result holding an error.
    Result(E error) // NOLINT(google-explicit-constructor): `return error;` builds a result.
        : m_error(std::move(error))
    {
    }

    [[nodiscard]] bool is_error() const { return m_error.has_value(); }
    [[nodiscard]] bool has_value() const { return !m_error.has_value(); }

    /// Does nothing; lets `TARN_TRY` treat every result alike.
    void release_value() const { assert(has_value() && "release_value() of a result that holds an error"); }

    /// The held error; asserts that there is one.
    [[nodiscard]] E& error() &
    {
        assert(is_error() && "error() of a result that holds no error");
        return *m_error;
    }
    [[nodiscard]] E const& error() const&
    {
        assert(is_error() && "error() of a result that holds no error");
        return *m_error;
    }

    /// Moves the held error out; asserts that there is one.
    [[nodiscard]] E release_error()
    {
        assert(is_error() && "release_error() of a result that holds no error");
        return std::move(*m_error);
    }

private:
    std::optional<E> m_error;
};

} // namespace platform::base

#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vela_core::number {

/// Why a number operation has no result; the message is the text shown to the user.
struct NumberError {
    std::string message;

    friend bool operator==(NumberError const&, NumberError const&) = default;
};

/// The message of an operation whose result is no natural number or lies past the computable range.
inline constexpr char const* overflow_message = "arithmetic operation will overflow";

/// A value of type `T` or a `NumberError`; reading the side that is not held asserts. It has the shape that
/// `TARN_TRY` expects, so the notebook library can convert it at its boundary.
template<typename T> class [[nodiscard]] Outcome {
public:
    /// An outcome holding a value.
    Outcome(T value) // NOLINT(google-explicit-constructor): `return value;` builds an outcome.
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }

    /// An outcome holding an error.
    Outcome(NumberError error) // NOLINT(google-explicit-constructor): `return error;` builds an outcome.
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    /// Whether the outcome holds an error.
    [[nodiscard]] bool is_error() const { return m_storage.index() == 1; }

    /// The held value; asserts that there is one.
    [[nodiscard]] T const& value() const
    {
        assert(!is_error() && "value() of an outcome that holds an error");
        return *std::get_if<0>(&m_storage);
    }

    /// The held error; asserts that there is one.
    [[nodiscard]] NumberError const& error() const
    {
        assert(is_error() && "error() of an outcome that holds a value");
        return *std::get_if<1>(&m_storage);
    }

    /// Moves the held value out; asserts that there is one. Not `[[nodiscard]]`, so that `TARN_TRY` may drop it.
    T release_value()
    {
        assert(!is_error() && "release_value() of an outcome that holds an error");
        return std::move(*std::get_if<0>(&m_storage));
    }

    /// Moves the held error out; asserts that there is one.
    [[nodiscard]] NumberError release_error()
    {
        assert(is_error() && "release_error() of an outcome that holds a value");
        return std::move(*std::get_if<1>(&m_storage));
    }

private:
    std::variant<T, NumberError> m_storage;
};

/// Success without a value, or a `NumberError`.
template<> class [[nodiscard]] Outcome<void> {
public:
    /// A successful outcome.
    Outcome() = default;

    /// An outcome holding an error.
    Outcome(NumberError error) // NOLINT(google-explicit-constructor): `return error;` builds an outcome.
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    /// Whether the outcome holds an error.
    [[nodiscard]] bool is_error() const { return m_failed; }

    /// Nothing to release; present so that an outcome without a value has the same shape as one with a value.
    void release_value() const { assert(!is_error() && "release_value() of an outcome that holds an error"); }

    /// The held error; asserts that there is one.
    [[nodiscard]] NumberError const& error() const
    {
        assert(is_error() && "error() of a successful outcome");
        return m_error;
    }

    /// Moves the held error out; asserts that there is one.
    [[nodiscard]] NumberError release_error()
    {
        assert(is_error() && "release_error() of a successful outcome");
        return std::move(m_error);
    }

private:
    NumberError m_error;
    bool m_failed { false };
};

} // namespace vela_core::number

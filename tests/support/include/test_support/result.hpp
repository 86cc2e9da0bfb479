#pragma once

// Results in tests of targets built on tarn_core: a value or the test fails with the error chain.

#include <tarn_core/error.hpp>
#include <tarn_core/result.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

namespace test_support {

/// The chain of an error as one line, "message <- source <- ...", without emitting the chain event.
inline std::string describe_error_chain(tarn_core::error::Error const& error)
{
    std::string text(error.message());
    for (auto const* source = error.source(); source; source = source->source()) {
        text.append(" <- ");
        text.append(source->message());
    }
    return text;
}

/// A description of any other error type: its `message()` or `message` when it has one, else a fixed text.
template<typename E> std::string describe_error_chain(E const& error)
{
    if constexpr (requires { std::string(error.message()); })
        return std::string(error.message());
    else if constexpr (requires { std::string(error.message); })
        return std::string(error.message);
    else if constexpr (requires { std::string(error.to_string()); })
        return std::string(error.to_string());
    else
        return "(an error without a text form)";
}

} // namespace test_support

namespace tarn_core::error {

// Lets GoogleTest print errors in failure messages.
inline void PrintTo(Error const& error, std::ostream* output) // NOLINT(readability-identifier-naming)
{
    *output << test_support::describe_error_chain(error);
}

} // namespace tarn_core::error

// Yields the value of a result, or fails the current test (returning from it) with the error chain. Usable only in
// functions returning void, like ASSERT_*.
#define TARN_ASSERT_OK(expression)                                                                                     \
    __extension__({                                                                                                    \
        auto tarn_assert_result_ = (expression);                                                                       \
        if (tarn_assert_result_.is_error()) {                                                                          \
            GTEST_FAIL() << #expression                                                                                \
                         << " failed: " << ::test_support::describe_error_chain(tarn_assert_result_.error());          \
        }                                                                                                              \
        tarn_assert_result_.release_value();                                                                           \
    })

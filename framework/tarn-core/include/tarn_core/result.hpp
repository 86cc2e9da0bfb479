#pragma once

#include <tarn_core/error.hpp>

#include <platform/base/result.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarn_core {

/// The project's one result type (`platform::base::Result`), whose error is the framework's error unless named.
template<typename T, typename E = tarn_core::error::Error> using Result = platform::base::Result<T, E>;

namespace detail {

    /// Ends the process for a `TARN_MUST` whose expression failed, naming the expression, the place and the error.
    [[noreturn]] inline void must_failed(char const* expression, std::string const& error, char const* file, int line)
    {
        std::fprintf(stderr, "%s:%d: TARN_MUST(%s) failed: %s\n", file, line, expression, error.c_str());
        std::abort();
    }

    template<typename E> std::string must_error_text(E const& error)
    {
        if constexpr (requires { error.to_string(); })
            return std::string(error.to_string());
        else if constexpr (requires { error.message(); })
            return std::string(error.message());
        else
            return "(an error)";
    }

} // namespace detail

} // namespace tarn_core

// Yields the value or returns the error. A GNU statement expression (g++, clang); __extension__ quiets -Wpedantic.
// Works with any type that has is_error(), release_error() and release_value().
#define TARN_TRY(expression)                                                                                           \
    __extension__({                                                                                                    \
        auto tarn_try_result_ = (expression);                                                                          \
        if (tarn_try_result_.is_error())                                                                               \
            return tarn_try_result_.release_error();                                                                   \
        tarn_try_result_.release_value();                                                                              \
    })

// Yields the value of a result that cannot fail unless the program is wrong: a shipped translation key, a constant
// pattern. A failure is a programmer error, in every build: it names the expression and the error and aborts.
#define TARN_MUST(expression)                                                                                          \
    __extension__({                                                                                                    \
        auto tarn_must_result_ = (expression);                                                                         \
        if (tarn_must_result_.is_error())                                                                              \
            ::tarn_core::detail::must_failed(                                                                          \
                #expression, ::tarn_core::detail::must_error_text(tarn_must_result_.error()), __FILE__, __LINE__);     \
        tarn_must_result_.release_value();                                                                             \
    })

#pragma once

#include <tarn_core/error.hpp>

#include <platform/base/result.hpp>

namespace tarn_core {

/// The project's one result type (`platform::base::Result`), whose error is the framework's error unless named.
template<typename T, typename E = tarn_core::error::Error> using Result = platform::base::Result<T, E>;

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

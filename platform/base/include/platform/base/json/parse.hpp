#pragma once

#include <platform/base/json/value.hpp>
#include <platform/base/result.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::base::json {

/// The deepest nesting of arrays and maps that `parse` accepts unless told otherwise.
constexpr std::size_t default_max_nesting_depth = 512;

/// What `parse` does with a `\u` escape of a lone surrogate, which has no UTF-8 form.
enum class LoneSurrogate : std::uint8_t {
    Reject, ///< The text is invalid (RFC 8259 leaves it open; stored documents must round-trip).
    Replace, ///< It reads as U+FFFD, as a browser's own JSON reader does.
};

/// How `parse` reads: the nesting limit (so hostile input cannot exhaust the stack) and lone surrogates.
struct ParseOptions {
    std::size_t max_nesting_depth = default_max_nesting_depth;
    LoneSurrogate lone_surrogate = LoneSurrogate::Reject;
};

/// Parses one JSON text (RFC 8259: UTF-8 checked, escapes and surrogate pairs checked, white space around the value
/// only). Fails with "invalid JSON: <reason> at line <n> column <n>" (column in bytes, both from 1); never crashes on
/// any input.
Result<Value> parse(std::string_view text, ParseOptions const& options = {});

} // namespace platform::base::json

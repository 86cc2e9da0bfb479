#pragma once

#include <string>
#include <string_view>
#include <vela_core/number/outcome.hpp>

namespace vela_core::number {

/// The message of a text that is no factorial expression.
inline constexpr char const* invalid_syntax_message = "invalid vela syntax";

/// Succeeds when the text is a factorial expression: an optional "+", one or more ASCII digits whose value fits in 32
/// unsigned bits, then "!" or "!!", with nothing around them; otherwise fails with `invalid_syntax_message`.
[[nodiscard]] Outcome<void> validate_vela_syntax(std::string_view text);

/// The exact decimal value of a factorial expression ("20!", "7!!"), or the text itself when it is no expression.
/// Fails with `overflow_message` when the value is past the computable range (n! for n above 87381 and so on).
[[nodiscard]] Outcome<std::string> evaluate_vela_syntax(std::string_view text);

} // namespace vela_core::number

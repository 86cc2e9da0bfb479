#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn_core::mask {

/// The longest text, in bytes, that `loggable_statement` keeps.
constexpr std::size_t max_logged_statement_bytes = 4096;

/// The text written in place of a secret value.
constexpr std::string_view masked_value = "******";

/// A copy of `text` in which the value of every secret key is replaced by "******". A secret key is one of
/// `password`, `token`, `secret_key`, `secret_access_key` and `access_key_secret` in any letter case, also as the end
/// of a longer name (`refresh_token`), optionally closed by a quote, followed by optional blanks, "=", "==" or ":",
/// optional blanks and a value: a text in single quotes ('' inside stands for one quote), a text in double quotes
/// (a backslash escapes the next character), or a bare word that ends at a blank or one of `,;)&}]"'`. The quotes
/// stay; empty values stay as written. Covers SQL comparisons and assignments, JSON members, TOML and INI lines and
/// URL query parameters. Never fails; invalid UTF-8 passes through unchanged.
[[nodiscard]] std::string secret_values(std::string_view text);

/// The text of a statement as it may be logged: `secret_values` of it, cut at a character boundary to at most
/// `max_logged_statement_bytes` bytes including the trailing "…" that marks a cut. The statement that runs is never
/// this text.
[[nodiscard]] std::string loggable_statement(std::string_view statement);

} // namespace tarn_core::mask

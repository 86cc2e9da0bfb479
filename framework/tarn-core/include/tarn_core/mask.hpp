#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tarn_core::mask {

/// The longest text, in bytes, that `loggable_statement` keeps.
constexpr std::size_t max_logged_statement_bytes = 4096;

/// The text written in place of a secret value.
constexpr std::string_view masked_value = "******";

/// Whether `name` names a secret: it ends with `password`, `token`, `secret_key`, `secret_access_key` or
/// `access_key_secret` (`refresh_token`), or it is one of `extra_names`; letter case is ignored throughout.
[[nodiscard]] bool is_secret_name(std::string_view name, std::span<std::string const> extra_names = {});

/// A copy of `text` in which the value of every secret key is replaced by "******". A secret key is a name that
/// `is_secret_name` accepts (a built-in name also at the end of a longer name, an extra name only whole), optionally
/// closed by a quote, followed by optional blanks, "=", "==", "!=", "<>" or ":", optional blanks and a value: a text
/// in single quotes ('' inside stands for one quote), a text in double quotes (a backslash escapes the next
/// character), or a bare word that ends at a blank or one of `,;)&}]"'`. Besides, in an SQL `INSERT` or `REPLACE`
/// with a column list, the values that the rows after `VALUES` give to secret columns are replaced: the inside of a
/// quoted value, any other expression whole; placeholders (`?`, `?1`, `:name`, `@name`, `$name`) stay. The quotes
/// stay; empty values stay as written. Covers SQL comparisons, assignments and INSERT rows, JSON members, TOML and
/// INI lines and URL query parameters. Never fails; invalid UTF-8 passes through unchanged.
[[nodiscard]] std::string secret_values(std::string_view text, std::span<std::string const> extra_names = {});

/// The text of a statement as it may be logged: `secret_values` of it (with the model's secret columns as
/// `extra_names`), cut at a character boundary to at most `max_logged_statement_bytes` bytes including the trailing
/// "…" that marks a cut. The statement that runs is never this text.
[[nodiscard]] std::string loggable_statement(std::string_view statement, std::span<std::string const> extra_names = {});

} // namespace tarn_core::mask

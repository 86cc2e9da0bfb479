#pragma once

#include <vela_notebook/schema/input.hpp>

#include <string>
#include <string_view>

namespace vela_notebook::schema {

/// `source` with the value of every secret-bearing key replaced by "******" between the value's own quotes. A key is
/// secret when, compared in any letter case, it ends with `key`, `token`, `secret`, `password`, `key_id`,
/// `secret_id`, `authorization` or `cookie` (`x-api-key`, `access_key_id`, `client_secret`; bare, quoted or the last
/// part of a dotted key); its value is masked whole when it is a basic,
/// literal or multi-line string, escaped quotes included. Empty strings and values of other types stay as written.
/// Never fails.
[[nodiscard]] std::string mask_schema_text(std::string_view source);

/// The source of `input` as shown to users: `mask_schema_text` of it highlighted as TOML, or the masked plain text
/// when highlighting fails. The stored source is not changed. Never fails.
[[nodiscard]] std::string mask_schema_secrets(SchemaInput const& input);

} // namespace vela_notebook::schema

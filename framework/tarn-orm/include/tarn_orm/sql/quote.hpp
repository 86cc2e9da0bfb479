#pragma once

#include <string>
#include <string_view>

namespace tarn_orm::sql {

/// A column name (or a dotted name: every "."-separated part on its own) between backquotes; a backquote inside a
/// name is doubled, so no name can end the quoting early.
std::string quote_identifier(std::string_view name);

/// A table name quoted like `quote_identifier`: every "."-separated part between backquotes.
std::string quote_table_name(std::string_view name);

/// A text as an SQL string literal: between single quotes, every single quote doubled; nothing else escaped.
std::string quote_string(std::string_view text);

} // namespace tarn_orm::sql

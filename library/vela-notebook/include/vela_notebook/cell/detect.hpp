#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>

namespace vela_notebook::cell {

/// The kind a text looks like, tested on the text trimmed of white space in a fixed order: one-line commands,
/// addresses and files; TOML tables (schema); values (JSON-like brackets, quotes, "true", "false", "null", numbers);
/// Markdown; Typst; SQL; JavaScript; `vela` expressions; chat (a "chat:" prefix or a last line with non-ASCII
/// characters). None when no test holds. Never fails.
[[nodiscard]] std::optional<CellType> detect_cell_type(std::string_view text);

/// The kinds the cell editor offers for a text, in menu order: always auto, chat and Markdown first and `vela` and
/// raw last, the others as the text suggests. Never fails.
[[nodiscard]] std::vector<CellType> suggest_cell_types(std::string_view text);

/// Whether the text looks like a value: enclosed in "{" "}", "[" "]" or double quotes, "true", "false" or "null", or
/// a floating-point number (also "inf", "infinity" and "nan" in any case). The text is tested as given.
[[nodiscard]] bool looks_like_value(std::string_view text);

/// Whether the text begins with "/" or a drive letter and ":" and names an existing file or folder; false on any
/// failure to look it up.
[[nodiscard]] bool is_absolute_file(std::string_view text);

/// Whether the last line of the text (after its last line feed) holds a character above U+007F.
[[nodiscard]] bool last_line_has_non_ascii(std::string_view text);

/// The value input of a text: a text that looks like a value (`looks_like_value` of the trimmed text) is read as
/// JSON first and as base64 second, any other text as base64 first and JSON second; no value when neither reads.
[[nodiscard]] ValueInput base64_decode_value(std::string text);

} // namespace vela_notebook::cell

#pragma once

#include <platform/base/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::base::json {

/// Where written JSON text goes.
enum class Embedding : std::uint8_t {
    Plain, ///< A document or message of its own: only what JSON requires is escaped.
    Script, ///< Inside a page's script: `<` and U+2028/U+2029 are escaped too, so "</script>", "<!--" and old
            ///< JavaScript line ends cannot cut the script.
};

/// The compact JSON text of a value: no white space, map keys in their byte order, numbers as their text, strings
/// escaping only what JSON requires (and what `embedding` asks for). Invalid UTF-8 in a string is written as U+FFFD,
/// so the text always parses.
std::string write(Value const& value, Embedding embedding = Embedding::Plain);

/// Appends the compact JSON text of a value to `output`.
void write_to(std::string& output, Value const& value, Embedding embedding = Embedding::Plain);

/// Appends `text` as a JSON string literal, quotes included, escaped as `write` escapes strings.
void write_string(std::string& output, std::string_view text, Embedding embedding = Embedding::Plain);

} // namespace platform::base::json

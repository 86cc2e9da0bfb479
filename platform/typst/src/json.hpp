#pragma once

// The little JSON the helper protocol needs: string quoting for requests and a reader for the flat answer objects.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::typst::json {

/// A JSON string literal of `text` (quotes included); control characters are escaped, other bytes pass as they are.
std::string quote(std::string_view text);

/// A JSON number, kept as its text.
struct Number {
    std::string text;
    friend bool operator==(Number const&, Number const&) = default;
};

/// A value of a flat object: null, a Boolean, a number, a string or an array of strings.
using Field = std::variant<std::nullptr_t, bool, Number, std::string, std::vector<std::string>>;

/// The members of one object, by name.
using FlatObject = std::map<std::string, Field, std::less<>>;

/// Reads `text` as one JSON object whose member values are `Field`s, with only white space around it; gives none for
/// anything else (nested objects, arrays of non-strings, malformed text).
std::optional<FlatObject> parse_flat_object(std::string_view text);

} // namespace platform::typst::json

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage::remote {

// What a walk over an XML answer reports: an element opened (`text` empty), a text inside the innermost element, or
// an element closed; `path` holds the names of the open elements, the innermost last.
enum class XmlStep : unsigned char {
    Open,
    Text,
    Close,
};
using XmlVisitor = std::function<void(XmlStep step, std::vector<std::string_view> const& path, std::string_view text)>;

// Walks the document; returns the reader's error text when the document is malformed.
[[nodiscard]] std::optional<std::string> walk_xml(std::string_view document, XmlVisitor const& visit);

// Escapes the five XML special characters for element text.
[[nodiscard]] std::string xml_escape(std::string_view text);

} // namespace platform::storage::remote

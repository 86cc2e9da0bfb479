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

// How a walk gives texts: trimmed with white-space-only texts dropped, or exactly as written (entities resolved),
// which object keys, prefixes and markers need since their spaces at either end are part of them.
enum class XmlText : unsigned char {
    Trimmed,
    AsWritten,
};

// Walks the document; returns the reader's error text when the document is malformed.
[[nodiscard]] std::optional<std::string> walk_xml(
    std::string_view document, XmlVisitor const& visit, XmlText texts = XmlText::Trimmed);

// `text` without the XML white space at either end, for values read as written that are not to keep it.
[[nodiscard]] std::string_view xml_trim(std::string_view text);

// Escapes the five XML special characters for element text.
[[nodiscard]] std::string xml_escape(std::string_view text);

} // namespace platform::storage::remote

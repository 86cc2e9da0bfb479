#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/value.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace vela_notebook::value {

/// The content of a document: a text or bytes.
using MediaContent = std::variant<std::string, Bytes>;

/// A resource: a MIME type, its content (text for text types, bytes for the others) and the other entries of the
/// dict it was read from.
struct Resource {
    media::Mime mime;
    MediaContent content;
    Dict extra {};

    friend bool operator==(Resource const&, Resource const&) = default;
};

/// The resource of a dict's `mime_type` and `content`, its other entries as `extra`. A text type's content is a string
/// as it is or any other value's text form; another type's content is bytes as they are or a string decoded from
/// base64. Fails with "a `mime_type` key is absent", the MIME parser's message, "a `content` key is absent", the base64
/// decoder's message or "invalid binary `content`".
[[nodiscard]] Result<Resource> resource_value(Dict const& dict);

/// The document content of a value: a string's text, bytes, a resource dict's content (errors of `resource_value`);
/// fails with "invalid media content" for null, booleans, numbers and lists.
[[nodiscard]] Result<MediaContent> value_to_media_content(Value const& value);

/// The resource dict (`mime_type`, `content`) of a piece of code in the named format (compared exactly): "mathml" and
/// "svg" by name, "html" and "xml" by their content (SVG, MathML, else text/html or text/xml), any other format by its
/// language's file extension, else "text/plain".
[[nodiscard]] Value code_block_value(std::string_view format, std::string_view content);

/// The value of a `value` cell's text: the decoded bytes when the text is canonical standard base64 (so "1234",
/// "true" and "null" are three bytes), else the JSON value (integer arrays as lists); fails with the JSON parser's
/// message.
[[nodiscard]] Result<Value> evaluate_value_text(std::string_view text);

} // namespace vela_notebook::value

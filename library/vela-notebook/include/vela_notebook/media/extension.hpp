#pragma once

#include <optional>
#include <string_view>
#include <vela_notebook/media/mime.hpp>

namespace vela_notebook::media {

/// The MIME type of a file extension (without the dot, compared exactly): the program's own table first, then the
/// standard table; none when neither knows it.
[[nodiscard]] std::optional<Mime> mime_of_extension(std::string_view extension);

/// A file extension of a MIME type (compared by essence, parameters ignored): the program's own table first, then the
/// first extension the standard table lists; none when neither knows it.
[[nodiscard]] std::optional<std::string_view> extension_of_mime(Mime const& mime);

/// The file extension of a code-block language (ASCII case ignored). "html" and "xml" answer "svg" for an SVG
/// document, "mathml" for MathML markup and else their own name; none for a language not known.
[[nodiscard]] std::optional<std::string_view> code_language_extension(std::string_view language, std::string_view code);

/// Whether a text is MathML markup: with leading "<p>"s removed it begins with "<math " (and is longer than 5 bytes),
/// and with trailing "</p>"s removed it is longer than 6 bytes and ends with "</math>".
[[nodiscard]] bool is_math_markup(std::string_view text);

/// Whether a text is longer than 5 bytes, begins with "<svg " and ends with "</svg>".
[[nodiscard]] bool is_svg_markup(std::string_view text);

} // namespace vela_notebook::media

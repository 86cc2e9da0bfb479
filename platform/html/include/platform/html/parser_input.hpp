#pragma once

#include <string>
#include <string_view>

namespace platform::html {

/// The HTML text with what trips the HTML5 parser written as text: every "<![CDATA[" and every start tag of
/// `select`, `template` and `frameset` begins with "&lt;" instead of "<". On some arrangements of these inside SVG,
/// MathML and tables the parser ends the whole process (assertions of its own). None of them belongs in text shown
/// from elsewhere: CDATA means something only inside SVG and MathML, and the sanitiser drops the elements.
[[nodiscard]] std::string without_parser_traps(std::string_view html);

} // namespace platform::html

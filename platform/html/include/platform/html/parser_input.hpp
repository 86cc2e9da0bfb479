#pragma once

#include <string>
#include <string_view>

namespace platform::html {

/// The HTML text with what trips the HTML5 parser taken out of its way: every "<![CDATA[" and every start tag of
/// `template` and `frameset` begins with "&lt;" instead of "<", and every `select` start tag is renamed
/// `inert-select`, an element without rules of its own whose content (the options' text) stays. On some arrangements
/// of these inside SVG, MathML and tables the parser ends the whole process (assertions of its own). None of them
/// belongs in text shown from elsewhere: CDATA means something only inside SVG and MathML, and the sanitiser drops
/// the elements or gives way to their content.
[[nodiscard]] std::string without_parser_traps(std::string_view html);

} // namespace platform::html

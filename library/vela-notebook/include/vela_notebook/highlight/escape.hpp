#pragma once

#include <string>
#include <string_view>

namespace vela_notebook::highlight {

/// `text` made safe to place inside HTML: "<", ">", "&", "'" and the double quote become "&lt;", "&gt;", "&amp;",
/// "&#39;" and "&quot;"; every other character is copied. A text handed over that needs no escaping is returned as
/// it came, without a copy.
std::string escape_html(std::string&& text);
std::string escape_html(std::string_view text);
std::string escape_html(char const* text);

} // namespace vela_notebook::highlight

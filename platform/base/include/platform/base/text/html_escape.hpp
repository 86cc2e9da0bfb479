#pragma once

#include <string>
#include <string_view>

namespace platform::base::text {

/// `text` made safe to place in HTML text or in a quoted attribute value: "<", ">", "&", "'" and the double quote
/// become "&lt;", "&gt;", "&amp;", "&#39;" and "&quot;"; every other byte is copied. A text handed over that needs no
/// escaping is returned as it came, without a copy.
std::string escape_html(std::string&& text);
std::string escape_html(std::string_view text);
std::string escape_html(char const* text);

/// Appends `text` escaped as `escape_html` does to `output`.
void append_escaped_html(std::string& output, std::string_view text);

} // namespace platform::base::text

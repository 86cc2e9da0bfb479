#pragma once

#include "platform/highlight/result.hpp"
#include "platform/highlight/syntax_set.hpp"
#include "platform/highlight/theme.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace platform::highlight {

/// `code` highlighted as a `<pre>` block carrying the theme's background and foreground colours, with one span per
/// run of equally styled text. A span states only what differs from the block: its colour, its background and its
/// font styles. The text is escaped for HTML. Fails when the syntax's grammar cannot be used.
Result<std::string> highlighted_html(std::string_view code, std::shared_ptr<SyntaxSet const> syntax_set,
    SyntaxDefinition const& syntax, std::shared_ptr<Theme const> theme);

/// The CSS colour of `color`: "#rrggbb", or "#rrggbbaa" when it is not opaque.
std::string css_color(Color color);

} // namespace platform::highlight

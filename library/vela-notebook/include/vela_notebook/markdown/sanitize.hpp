#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vela_notebook::markdown {

/// What a URL is used for: a link's target or an image's source.
enum class UrlUse : std::uint8_t {
    Link,
    Image,
};

/// Whether a URL may be written into a page: relative and fragment URLs and the schemes http, https and mailto, and
/// for images also data. The scheme is read as a browser reads it (ASCII case ignored, tabs and line ends inside and
/// control characters in front dropped).
[[nodiscard]] bool is_allowed_url(std::string_view url, UrlUse use);

/// Raw HTML from an untrusted source made safe to place into a page: the "<" of script, iframe, object, embed and
/// form tags (and of any tag left unclosed) is written as "&lt;", `on*` attributes are dropped, and so are URL
/// attributes (href, src, action, formaction, xlink:href, poster, background, cite) whose URL `is_allowed_url`
/// refuses. Other tags are rewritten with their remaining attributes in double quotes; text and comments are copied.
/// Never fails.
[[nodiscard]] std::string sanitize_html(std::string_view html);

} // namespace vela_notebook::markdown

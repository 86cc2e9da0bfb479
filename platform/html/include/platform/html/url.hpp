#pragma once

#include <cstdint>
#include <string_view>

namespace platform::html {

/// What a URL is used for: a link's target or an image's source.
enum class UrlUse : std::uint8_t {
    Link,
    Image,
};

/// Whether a URL may be written into a page: relative and fragment URLs, the schemes http, https and the
/// application's own "vela", mailto for links, and data URLs of images ("data:image/...") for images. The scheme is
/// read as a browser reads it (ASCII case ignored, tabs and line ends inside and control characters and spaces in
/// front dropped); `url` holds no character references (a parser has resolved them).
[[nodiscard]] bool is_allowed_url(std::string_view url, UrlUse use);

} // namespace platform::html

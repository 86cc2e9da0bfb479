#pragma once

#include <cstdint>
#include <string_view>

namespace platform::html {

/// What a URL is used for: a link's target, an image's source, or the source of audio, video and their tracks.
enum class UrlUse : std::uint8_t {
    Link,
    Image,
    Media,
};

/// Names the scheme of the files the application serves to its own page (`set_application_scheme("app")` for
/// "app://host/file"): images and media load from it like relative URLs. Until it is named the application has no
/// scheme of its own. Name it once as the application starts, before any page is read; case is ignored.
void set_application_scheme(std::string_view scheme);

/// The scheme `set_application_scheme` named, in lower case; empty when none was.
[[nodiscard]] std::string_view application_scheme();

/// Whether a URL may be written into a page. A link leads only to the web, to mail or within the page: http, https,
/// mailto and fragment URLs ("#id"); a relative link or one of the application's own scheme would navigate the
/// application's page. Images and media load from relative URLs, http, https and the application's scheme (the files
/// the application serves), images also from data URLs of images ("data:image/..."). The scheme is read as a browser
/// reads it (ASCII case ignored, tabs and line ends inside and control characters and spaces in front dropped);
/// `url` holds no character references (a parser has resolved them).
[[nodiscard]] bool is_allowed_url(std::string_view url, UrlUse use);

/// Whether loading the URL as an image or media source may reach another machine: http and https URLs and
/// scheme-relative ones ("//host/..."), read as `is_allowed_url` reads them.
[[nodiscard]] bool is_remote_url(std::string_view url);

} // namespace platform::html

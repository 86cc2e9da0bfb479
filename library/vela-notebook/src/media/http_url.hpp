#pragma once

#include <optional>
#include <string_view>

namespace vela_notebook::media {

/// The parts of an http or https URL that media detection looks at.
struct HttpUrl {
    std::string_view scheme;
    std::string_view host;
    /// The path as written, without query and fragment; may be empty.
    std::string_view path;
};

/// Splits an absolute http or https URL (scheme letters in any case); none when the text is not one: another scheme,
/// no host, a host or port of characters a host or port cannot hold, or white space or control characters anywhere.
std::optional<HttpUrl> parse_http_url(std::string_view text);

/// The extension of the last segment of a URL path as a file path sees it: the text after its last dot, none when
/// the segment has no dot or only a leading one.
std::optional<std::string_view> url_path_extension(std::string_view path);

} // namespace vela_notebook::media

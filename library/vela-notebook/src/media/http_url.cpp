/*
 * Cuts an http or https URL into scheme, host and path without copying, and takes the extension
 * from such a path. The parts are views into the caller's text, which must outlive them. User
 * information, port, query and fragment are dropped on the way.
 */
#include "media/http_url.hpp"

#include <algorithm>

namespace vela_notebook::media {

namespace {

    // The form of std::equal with both end iterators also compares lengths, so "http" does not
    // match "https".
    bool equals_ignoring_case(std::string_view left, std::string_view right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(a) == lower(b);
        });
    }

    // Colons and brackets are let through for IPv6 addresses, and bytes from 0x80 up for host
    // names written in UTF-8.
    bool is_host_character(char character)
    {
        if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9'))
            return true;
        return std::string_view("-._~!$&'()*+,;=[]:").find(character) != std::string_view::npos
            || static_cast<unsigned char>(character) >= 0x80;
    }

} // namespace

std::optional<HttpUrl> parse_http_url(std::string_view text)
{
    auto const colon = text.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto const scheme = text.substr(0, colon);
    if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https"))
        return std::nullopt;
    for (char const character : text) {
        if (static_cast<unsigned char>(character) <= 0x20 || character == 0x7F)
            return std::nullopt;
    }
    auto rest = text.substr(colon + 3);
    auto const authority_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (auto const at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A port follows the last colon unless that colon sits inside a bracketed IPv6 address.
    if (auto const port_colon = authority.rfind(':');
        port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
        // In "[::1]:80" no bracket follows the last colon, so the port is "80" and the host
        // "[::1]"; in "[::1]" one does, and the whole is the host. An empty port, as in
        // "example.org:", is accepted.
        auto const port = authority.substr(port_colon + 1);
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        host = authority.substr(0, port_colon);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_character))
        return std::nullopt;
    auto const path_end = rest.find_first_of("?#");
    return HttpUrl { scheme, host, rest.substr(0, path_end) };
}

std::optional<std::string_view> url_path_extension(std::string_view path)
{
    // Only the last segment counts, so a dot in a directory name is not taken for an extension:
    // "/v1.2/file" gives none and "/a/b.tar.gz" gives "gz".
    auto segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto const dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return segment.substr(dot + 1);
}

} // namespace vela_notebook::media

/*
 * Decides which URLs may stay in links, images and media, and which of them point to another host.
 * Both checks first reduce the URL to the form a browser would read and then take its scheme from
 * that, so spacing and letter case cannot change the answer. The application's own scheme is held
 * in one process-wide string, stored in lower case to match what scheme_of returns. It has to be
 * set before URLs using it are checked.
 */
#include "platform/html/url.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace platform::html {

namespace {

    bool is_ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool is_scheme_character(char c)
    {
        return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    }

    char to_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // The URL as a browser's URL parser sees it before reading the scheme: C0 controls and spaces in front dropped,
    // tabs and line ends anywhere removed.
    std::string compact_url(std::string_view url)
    {
        std::string compact;
        compact.reserve(url.size());
        bool leading = true;
        for (char c : url) {
            // The cast matters where char is signed: bytes above 0x7F would be negative and be
            // dropped as if they were controls. With both steps, " \t java\nscript:x" becomes
            // "javascript:x".
            if (leading && static_cast<unsigned char>(c) <= 0x20)
                continue;
            leading = false;
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            compact.push_back(c);
        }
        return compact;
    }

    // The scheme in lower case, or none for a relative or fragment URL.
    std::optional<std::string> scheme_of(std::string const& url)
    {
        // The colon must come before any slash, question mark or hash: "a/b:c" stops at the slash
        // and counts as relative. "1a:b" has no scheme either, as the first character must be a
        // letter.
        auto const end = url.find_first_of(":/?#");
        if (end == std::string::npos || url[end] != ':' || end == 0 || !is_ascii_letter(url[0]))
            return std::nullopt;
        if (!std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(end), is_scheme_character))
            return std::nullopt;
        std::string scheme = url.substr(0, end);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), to_lower);
        return scheme;
    }

    // Expects a compacted URL. The prefix is already lower case, so only the URL's side is folded,
    // and at least one character must follow the prefix.
    bool is_image_data_url(std::string const& url)
    {
        constexpr std::string_view prefix = "data:image/";
        if (url.size() <= prefix.size())
            return false;
        return std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) { return a == to_lower(b); });
    }

    // A function-local static is built on first use, so the setter works even during static
    // initialisation.
    std::string& named_application_scheme()
    {
        static std::string scheme;
        return scheme;
    }

} // namespace

void set_application_scheme(std::string_view scheme)
{
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), to_lower);
    named_application_scheme() = std::move(lower);
}

// The view points into the stored string, so do not hold it across a call to
// set_application_scheme. It is empty until a scheme is set.
std::string_view application_scheme()
{
    return named_application_scheme();
}

bool is_allowed_url(std::string_view url, UrlUse use)
{
    auto const compact = compact_url(url);
    auto const scheme = scheme_of(compact);
    bool const is_web = scheme && (*scheme == "http" || *scheme == "https");
    switch (use) {
    case UrlUse::Link:
        // Without a scheme, only a jump within the page passes: "#top" is allowed, "/settings" and
        // "//x.test" are not. The application scheme is refused here too, although images and
        // media accept it.
        return is_web || (scheme && *scheme == "mailto") || (!scheme && compact.starts_with('#'));
    case UrlUse::Image:
    case UrlUse::Media:
        // Testing for a missing scheme first keeps the later dereference valid. Relative URLs
        // pass, and so does "//x.test/a.png"; is_remote_url tells those two apart.
        if (!scheme || is_web || (!application_scheme().empty() && *scheme == application_scheme()))
            return true;
        return use == UrlUse::Image && is_image_data_url(compact);
    }
    // Refuses a use that has no case above.
    return false;
}

// Answers where a URL leads, not whether it is allowed. "//x.test/a" and "/\x.test/a" are remote,
// "/a.png" and data URLs are not.
bool is_remote_url(std::string_view url)
{
    auto const compact = compact_url(url);
    // A browser reads a backslash as a slash in web URLs.
    if (compact.size() >= 2 && (compact[0] == '/' || compact[0] == '\\') && (compact[1] == '/' || compact[1] == '\\'))
        return true;
    auto const scheme = scheme_of(compact);
    return scheme && (*scheme == "http" || *scheme == "https");
}

} // namespace platform::html

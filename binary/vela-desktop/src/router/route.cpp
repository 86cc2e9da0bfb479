/*
 * Maps a location string to a page value, the value back to a path, and the value to the node that
 * shows it. Parsing drops the query and fragment, splits the path at slashes, decodes each segment
 * and compares the result with the fixed pages; what is left becomes PageNotFound, which keeps its
 * decoded segments. to_path encodes those segments again, and both view and page use them in the
 * notice text. view chooses between that notice and the shared layout, while page chooses the
 * single page component.
 */
#include <vela_engine/router/route.hpp>
#include <vela_engine/view/layout/wrapper.hpp>
#include <vela_engine/view/notebook/active_notebook.hpp>
#include <vela_engine/view/searcher/omni_search.hpp>
#include <vela_engine/view/user/dashboard.hpp>

#include <tarn_ui/feedback/notification.hpp>

#include <tarn_core/i18n/bundle_table.hpp>
#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/state/variables.hpp>

#include <platform/base/text/utf8.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

namespace vela_engine::router {

using platform::reactive::Element;
using platform::reactive::Node;

namespace {

    // The byte that two hexadecimal digits (either case) spell, or none.
    std::optional<char> hex_byte(std::string_view digits)
    {
        // from_chars stops at the first character that is no hex digit, so the end check is what
        // rejects "4G"; the size check rejects a "%4" cut off by the end of the segment.
        unsigned value = 0;
        auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.size() != 2 || error != std::errc() || end != digits.data() + 2)
            return std::nullopt;
        return static_cast<char>(value);
    }

    // Decodes in a single pass: a decoded byte is not looked at again, so "%2541" gives "%41" and
    // not "A". A '%' without two hex digits after it stays as a literal character.
    std::string percent_decode_segment(std::string_view segment)
    {
        std::string decoded;
        for (std::size_t index = 0; index < segment.size(); ++index) {
            if (segment[index] == '%') {
                if (auto const byte = hex_byte(segment.substr(index + 1, 2))) {
                    decoded.push_back(*byte);
                    // Skips the two digits; the loop's own increment then steps past the '%'.
                    index += 2;
                    continue;
                }
            }
            decoded.push_back(segment[index]);
        }
        // A segment that does not decode to text is kept as it was written.
        if (!platform::base::text::is_valid_utf8(decoded))
            return std::string(segment);
        return decoded;
    }

    bool is_unreserved(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~';
    }

    // Works byte by byte, so one non-ASCII character gives several escapes: "é" in UTF-8 becomes
    // "%C3%A9". A '/' inside a segment becomes "%2F" and is not mistaken for a separator when the
    // path is parsed again.
    void append_percent_encoded(std::string& output, std::string_view segment)
    {
        constexpr char digits[] = "0123456789ABCDEF";
        for (auto const c : segment) {
            if (is_unreserved(c)) {
                output.push_back(c);
                continue;
            }
            // char may be signed; without the cast a byte above 0x7F could give a negative index
            // into digits.
            auto const byte = static_cast<std::uint8_t>(c);
            output.push_back('%');
            output.push_back(digits[byte >> 4]);
            output.push_back(digits[byte & 0x0F]);
        }
    }

    std::string joined(std::vector<std::string> const& segments)
    {
        std::string text;
        for (std::size_t index = 0; index < segments.size(); ++index) {
            if (index > 0)
                text.push_back('/');
            text.append(segments[index]);
        }
        return text;
    }

    bool is_single_segment(std::vector<std::string> const& segments, std::string_view fixed)
    {
        return segments.size() == 1 && segments.front() == fixed;
    }

    // The missing path is shown decoded and without its leading slash. If the translation itself
    // fails, its error text goes to page_not_found_notice as an error, so a node is still
    // returned.
    Node page_not_found(std::vector<std::string> const& route)
    {
        auto message = tarn_core::i18n::translate("page-not-found",
            tarn_core::i18n::Arguments { { "path", joined(route) } }, tarn_core::i18n::default_locale());
        if (message.is_error())
            return page_not_found_notice(tarn_core::error::Error(message.error().to_string()));
        return page_not_found_notice(message.release_value().release_string());
    }

} // namespace

tarn_core::Result<Route, RouteParseError> Route::parse_location(std::string_view location)
{
    // The query and the fragment are taken by no page.
    auto path = location.substr(0, location.find('#'));
    path = path.substr(0, path.find('?'));
    // An empty location fails here too, as does a relative one such as "search".
    if (!path.starts_with('/'))
        return RouteParseError { std::string(location) };
    // Removes one trailing slash only: "/search/" is the search page, but "/search//" leaves the
    // segments "search" and "" and is not found. "/" becomes empty and ends as ActiveNotebook.
    if (path.ends_with('/'))
        path.remove_suffix(1);

    std::vector<std::string> segments;
    while (!path.empty()) {
        path.remove_prefix(1); // the "/" before the segment
        auto const end = path.find('/');
        // The split comes before the decoding, so "/a%2Fb" is one segment "a/b" rather than two.
        segments.push_back(percent_decode_segment(path.substr(0, end)));
        // Leaves path either empty or starting at the next slash, which the next round's
        // remove_prefix(1) relies on.
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    }

    // The catch-all takes whatever the fixed pages reject, so no path that begins with "/" fails.
    if (segments.empty())
        return Route(ActiveNotebook {});
    if (is_single_segment(segments, "search"))
        return Route(OmniSearch {});
    if (is_single_segment(segments, "dashboard"))
        return Route(AccountDashboard {});
    return Route(PageNotFound { std::move(segments) });
}

// Same parse for callers that need no reason: the error is dropped and nullopt returned.
std::optional<Route> Route::parse(std::string_view location)
{
    auto parsed = parse_location(location);
    if (parsed.is_error())
        return std::nullopt;
    return parsed.release_value();
}

std::string Route::to_path() const
{
    return std::visit(
        [](auto const& page) -> std::string {
            using Page = std::decay_t<decltype(page)>;
            if constexpr (std::is_same_v<Page, ActiveNotebook>)
                return "/";
            else if constexpr (std::is_same_v<Page, OmniSearch>)
                return "/search";
            else if constexpr (std::is_same_v<Page, AccountDashboard>)
                return "/dashboard";
            else {
                // Each segment is preceded by a slash, so the segments "a b" and "c" give
                // "/a%20b/c".
                std::string path;
                for (auto const& segment : page.route) {
                    path.push_back('/');
                    append_percent_encoded(path, segment);
                }
                return path;
            }
        },
        m_page);
}

Node Route::view(Route const& route)
{
    if (auto const* missing = std::get_if<PageNotFound>(&route.m_page))
        return page_not_found(missing->route);
    // One layout instance for every in-window route: the outlet inside it follows the router.
    return platform::reactive::component(view::layout::Wrapper);
}

Node Route::page(Route const& route)
{
    if (auto const* missing = std::get_if<PageNotFound>(&route.m_page))
        return page_not_found(missing->route);
    if (std::holds_alternative<ActiveNotebook>(route.m_page))
        return platform::reactive::component(view::notebook::ActiveNotebook);
    if (std::holds_alternative<OmniSearch>(route.m_page))
        return platform::reactive::component(view::searcher::OmniSearch);
    // AccountDashboard is reached by elimination; a page kind added to the variant would also end
    // here until it gets a test of its own.
    return platform::reactive::component(view::user::AccountDashboard);
}

// An error becomes a failure node, a message becomes a heading inside a danger notification.
Node page_not_found_notice(tarn_core::Result<std::string> const& message)
{
    if (message.is_error())
        return Node::failure(std::string(message.error().message()));
    // The notice stays: it is the whole page.
    auto props = tarn_ui::feedback::NotificationProps { .delay = 0,
        .color = "danger",
        .second_modifier = "light",
        .children = Element("h3").child(Node::text(message.value())).build() };
    return platform::reactive::component(tarn_ui::feedback::Notification, std::move(props));
}

} // namespace vela_engine::router

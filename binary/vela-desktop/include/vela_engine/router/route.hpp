#pragma once

#include <tarn_core/result.hpp>

#include <platform/reactive/node.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela_engine::router {

/// A location that is not a route: one that is empty or does not begin with "/" (the catch-all takes every other).
struct RouteParseError {
    std::string location;

    friend bool operator==(RouteParseError const&, RouteParseError const&) = default;
};

/// The pages of the window. The notebook ("/"), the search ("/search") and the dashboard ("/dashboard") show inside
/// the main layout; every other path is a page-not-found notice of its own, without the layout.
class Route {
public:
    struct ActiveNotebook {
        friend bool operator==(ActiveNotebook const&, ActiveNotebook const&) = default;
    };
    struct OmniSearch {
        friend bool operator==(OmniSearch const&, OmniSearch const&) = default;
    };
    struct AccountDashboard {
        friend bool operator==(AccountDashboard const&, AccountDashboard const&) = default;
    };
    struct PageNotFound {
        /// The segments of the path, percent-decoded, empty ones included.
        std::vector<std::string> route;

        friend bool operator==(PageNotFound const&, PageNotFound const&) = default;
    };
    using Variant = std::variant<ActiveNotebook, OmniSearch, AccountDashboard, PageNotFound>;

    /// The notebook page: the route of a fresh window.
    Route() = default;
    template<typename Page>
    requires std::is_constructible_v<Variant, Page&&> Route(Page&& page) // NOLINT(google-explicit-constructor)
        : m_page(std::forward<Page>(page))
    {
    }

    /// The route of a location (a path, optionally followed by "?query" and "#fragment"): one trailing "/" is
    /// ignored, segments are percent-decoded ("%" not followed by two hex digits and "+" stay as they are; a
    /// segment whose decoded bytes are not UTF-8 keeps its text), and the pages are matched in order, exactly.
    static tarn_core::Result<Route, RouteParseError> parse_location(std::string_view location);

    /// `parse_location` without its reasons, as the window's router takes it.
    static std::optional<Route> parse(std::string_view location);

    /// The path of the route; a not-found route writes each segment after a "/", percent-encoding every byte but
    /// letters, digits and "-._~".
    [[nodiscard]] std::string to_path() const;

    /// What the window shows for the route: the main layout around the page, or the page-not-found notice alone.
    static platform::reactive::Node view(Route const& route);

    /// The page of a route inside the main layout (the layout's outlet): the active notebook, the omni-search or the
    /// account dashboard; nothing for a page-not-found route, which the layout never shows.
    static platform::reactive::Node page(Route const& route);

    [[nodiscard]] Variant const& page() const { return m_page; }

    friend bool operator==(Route const&, Route const&) = default;

private:
    Variant m_page;
};

/// The page-not-found notice: a danger notification holding the translated message as a heading, or a failed
/// render with the translation's error.
[[nodiscard]] platform::reactive::Node page_not_found_notice(tarn_core::Result<std::string> const& message);

} // namespace vela_engine::router

/*
 * Parses locations into Route values, writes them back as paths, and checks the notice for unknown
 * pages. A location that starts with a slash always yields a route in these cases, with
 * PageNotFound holding the decoded segments when no page matches; one without the slash is an
 * error. The last two tests cover how the notice is rendered and its message in the shipped
 * locales.
 */
#include <vela_engine/router/route.hpp>

#include "support/locale_files.hpp"

#include <platform/reactive/test_page.hpp>

#include <gtest/gtest.h>

namespace {

using vela_engine::router::Route;
using NotFound = Route::PageNotFound;

TEST(Route, ParsesLocationsIntoPagesAndWritesTheirPaths)
{
    struct Case {
        std::string_view location;
        Route route;
        // What to_path() writes for the parsed route. It can differ from the location, since
        // query, fragment and one trailing slash are dropped.
        std::string_view path;
    };
    // Segments are split before they are decoded: "/a%2Fb/c d" gives "a/b" and "c d", and the
    // inner slash is escaped again on writing. Escapes that are malformed or do not give UTF-8
    // stay as text, so "%FF" is written as "%25FF". Only one trailing slash is dropped, so
    // "/search//" keeps an empty second segment and is not the search page. Matching is
    // case-sensitive.
    Case const cases[] = {
        { "/", Route::ActiveNotebook {}, "/" },
        { "/search", Route::OmniSearch {}, "/search" },
        { "/search/", Route::OmniSearch {}, "/search" },
        { "/search?q=1", Route::OmniSearch {}, "/search" },
        { "/search#top", Route::OmniSearch {}, "/search" },
        { "/dashboard?tab=1#x", Route::AccountDashboard {}, "/dashboard" },
        { "/%73earch", Route::OmniSearch {}, "/search" },
        { "/Search", NotFound { { "Search" } }, "/Search" },
        { "/search//", NotFound { { "search", "" } }, "/search/" },
        { "//", NotFound { { "" } }, "/" },
        { "/a%2Fb/c d", NotFound { { "a/b", "c d" } }, "/a%2Fb/c%20d" },
        { "/%FF", NotFound { { "%FF" } }, "/%25FF" },
        { "/search/extra", NotFound { { "search", "extra" } }, "/search/extra" },
        { "/a+b/100%/%zz", NotFound { { "a+b", "100%", "%zz" } }, "/a%2Bb/100%25/%25zz" },
        { "/caf%C3%A9", NotFound { { "caf\xC3\xA9" } }, "/caf%C3%A9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.location);
        auto const parsed = Route::parse_location(c.location);
        // Stops before value() is read from a failed parse.
        ASSERT_FALSE(parsed.is_error());
        EXPECT_EQ(parsed.value(), c.route);
        EXPECT_EQ(parsed.value().to_path(), c.path);
    }
    // The path of two slashes writes "/", which is the notebook again.
    EXPECT_EQ(Route::parse(Route(NotFound { { "" } }).to_path()), Route(Route::ActiveNotebook {}));
}

TEST(Route, LocationsWithoutALeadingSlashAreNotRoutes)
{
    // The last two contain a slash, but only within the query or the fragment, which does not
    // count as the path's start.
    for (std::string_view const location : { "", "search", "?q=/", "#/" }) {
        SCOPED_TRACE(location);
        auto const parsed = Route::parse_location(location);
        ASSERT_TRUE(parsed.is_error());
        // parse() reports the same failure as an empty optional instead of an error.
        EXPECT_EQ(Route::parse(location), std::nullopt);
    }
}

TEST(PageNotFound, ShowsTheMessageInADangerNotificationThatStays)
{
    platform::reactive::TestPage page(vela_engine::router::page_not_found_notice(std::string("No page at a/b.")));
    auto const markup = page.render_to_html();
    EXPECT_NE(markup.find("<h3>No page at a/b.</h3>"), std::string::npos) << markup;
    EXPECT_NE(markup.find("is-danger"), std::string::npos) << markup;
    EXPECT_NE(markup.find("is-light"), std::string::npos) << markup;
    // Moves the page's time forward by a minute; a notification that closed itself within that
    // time would be missing from the markup.
    page.advance(std::chrono::seconds(60));
    EXPECT_NE(page.render_to_html().find("No page at a/b."), std::string::npos);

    // The notice also accepts a failed translation, and then shows no heading.
    platform::reactive::TestPage failed(
        vela_engine::router::page_not_found_notice(tarn_core::error::Error("no localization message")));
    EXPECT_EQ(failed.render_to_html().find("<h3>"), std::string::npos);
}

TEST(PageNotFound, EveryShippedLocaleNamesThePath)
{
    auto const table = vela_engine::testing::shipped_bundles();
    for (auto const& bundle : *table) {
        SCOPED_TRACE(bundle.locale.to_string());
        // Asks for each bundle's own locale by name, so the result does not depend on a current
        // language.
        auto const message = tarn_core::i18n::translate_in(
            *table, nullptr, "page-not-found", tarn_core::i18n::Arguments { { "path", "a/b" } }, bundle.locale);
        ASSERT_FALSE(message.is_error());
        // Holds only if the message makes use of its path argument.
        EXPECT_NE(message.value().view().find("a/b"), std::string_view::npos);
    }
}

} // namespace

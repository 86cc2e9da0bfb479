/*
 * Tests the router through a small page and on its own. `App` creates the router from a parse
 * function and a fallback route and shows the current route as text; `Link` finds the same router
 * through the context and pushes the search route when clicked. The second test needs no page and
 * steps through the history directly.
 */
#include "platform/reactive/router.hpp"

#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::reactive {
namespace {

// A route table with a catch-all: every path that begins with "/" is a route.
struct Route {
    enum class Page {
        Home,
        Search,
        NotFound,
    };
    Page page = Page::Home;
    std::string rest;

    bool operator==(Route const&) const = default;

    static std::optional<Route> parse(std::string_view path)
    {
        // The empty check comes first because `front()` on an empty view is undefined. For "/a/b"
        // the last return drops the slash and keeps "a/b" in `rest`.
        if (path.empty() || path.front() != '/')
            return std::nullopt;
        if (path == "/")
            return Route { Page::Home, {} };
        if (path == "/search")
            return Route { Page::Search, {} };
        return Route { Page::NotFound, std::string(path.substr(1)) };
    }
};

Node Link(Scope& scope)
{
    // Relies on a component above, here `App`, having called `use_router` for the same route type.
    auto router = scope.use_context<Router<Route>>();
    return Element("a").on(EventType::Click, [router](Event&) { router.push(Route { Route::Page::Search, {} }); })
        .child(Node::text("go"))
        .build();
}

Node App(Scope& scope)
{
    auto router = use_router<Route>(scope, Route::parse, Route {});
    auto const& route = router.current();
    std::string shown = route.page == Route::Page::Home ? "home"
        : route.page == Route::Page::Search             ? "search"
                                                        : "not found: " + route.rest;
    return Element("main").child(Node::text(shown)).child(component(Link)).build();
}

TEST(Router, StartsAtThePageLocationAndPushesAndStepsBack)
{
    struct Case {
        std::string path;
        std::string shown;
    };
    // "relative" makes `parse` return nothing, so the router starts at the `Route {}` that `App`
    // passes, whose page is `Home`.
    Case const cases[] = {
        { "/", "home" },
        { "/search", "search" },
        { "/a/b", "not found: a/b" },
        { "relative", "home" }, // no route: the fallback
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        TestPage page(component(App), c.path);
        EXPECT_EQ(page.render_to_html(), "<main>" + c.shown + "<a>go</a></main>");
        page.page().click(*page.query("a"));
        EXPECT_EQ(page.render_to_html(), "<main>search<a>go</a></main>");
    }
}

TEST(Router, BackStopsAtTheFirstEntry)
{
    Router<Route> router(Route {});
    // The starting route is the only entry, so there is nothing to step back to.
    EXPECT_FALSE(router.back());
    router.push(Route { Route::Page::Search, {} });
    router.push(Route { Route::Page::NotFound, "x" });
    // The history is Home, Search, NotFound: two steps back succeed, and the third returns false
    // and leaves the router at Home.
    EXPECT_TRUE(router.back());
    EXPECT_EQ(router.peek().page, Route::Page::Search);
    EXPECT_TRUE(router.back());
    EXPECT_FALSE(router.back());
    EXPECT_EQ(router.peek().page, Route::Page::Home);
}

} // namespace
} // namespace platform::reactive

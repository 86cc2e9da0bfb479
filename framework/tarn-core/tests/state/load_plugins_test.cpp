/*
 * Runs load_plugins on lists of small recording plugins and compares two traces of each run: the
 * order in which the loaders were called, and the events logged under the target
 * tarn_core::state::env. A CaptureSink must exist before the call to collect the events, which
 * logged_events then turns into comparable values. The cases cover environment and dependency
 * checks, custom environments matched by name, an empty list, and loaders that wait for tasks of
 * their own on the runtime.
 */
#include "tarn_core/state/load_plugins.hpp"

#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using tarn_core::application::Plugin;
using tarn_core::state::Env;
using tarn_core::trace::CaptureSink;
using tarn_core::trace::Level;

// One captured event reduced to the parts compared here. The defaulted equality lets whole vectors
// be compared in one expectation.
struct Logged {
    Level level;
    std::string message;
    std::string plugin_name;
    std::string app_env;
    friend bool operator==(Logged const&, Logged const&) = default;
};

// GoogleTest finds this overload through argument-dependent lookup and uses it to print
// mismatches; without it a failure would show raw bytes.
void PrintTo(Logged const& logged, std::ostream* output)
{
    *output << tarn_core::trace::level_name(logged.level) << " " << logged.message << " [" << logged.plugin_name << ", "
            << logged.app_env << "]";
}

std::vector<Logged> logged_events(CaptureSink const& capture)
{
    // A field missing from an event becomes an empty string, so the mismatch shows up in the
    // caller's comparison.
    std::vector<Logged> logged;
    for (auto const& event : capture.events_of("tarn_core::state::env")) {
        std::vector<std::string> names;
        for (auto const& [name, value] : event.fields)
            names.push_back(name);
        // Comparing the names as a vector makes their order part of the check, which the lookups
        // by name below would not notice.
        EXPECT_EQ(names, (std::vector<std::string> { "message", "app_env", "plugin_name" }));
        logged.push_back({ event.level, event.field("message").value_or(""), event.field("plugin_name").value_or(""),
            event.field("app_env").value_or("") });
    }
    return logged;
}

// A plugin whose loader appends its name to `order` and ends with `failure` when one is given.
Plugin recording(std::string name, std::vector<std::string>& order, std::string failure = {})
{
    // The loader holds `order` by reference, so the vector must outlive it. `name` is copied both
    // times: arguments are evaluated in unspecified order, so moving it into one could leave the
    // other empty.
    return Plugin::with_loader(name, [name, &order, failure]() -> tarn_core::Result<void> {
        // Noted before the failure is returned, so a failing loader still appears in `order`.
        order.push_back(name);
        if (!failure.empty())
            return tarn_core::error::Error(failure);
        return {};
    });
}

TEST(LoadPlugins, ChecksEnvironmentsAndDependenciesThenLoadsInListOrder)
{
    std::vector<std::string> order;
    std::vector<Plugin> plugins;
    plugins.push_back(recording("b", order));
    plugins.back().dependencies = { "a" }; // registered later: still accepted, and loaded first
    plugins.push_back(recording("prod-only", order));
    plugins.back().environments = { Env::from_name("prod") };
    plugins.push_back(recording("a", order));
    plugins.push_back(recording("needs-missing", order));
    // Two of these names are not in the list, but only the first, `ghost`, is reported.
    plugins.back().dependencies = { "a", "ghost", "phantom" };
    plugins.push_back(recording("needs-case", order));
    plugins.back().dependencies = { "A" };
    plugins.push_back(recording("needs-skipped", order));
    plugins.back().dependencies = { "prod-only", "failing" }; // skipped and failed plugins still count
    plugins.push_back(recording("failing", order, "x"));
    plugins.push_back(Plugin { "no-loader", nullptr, {}, {} });
    plugins.push_back(recording("staging-or-dev", order));
    plugins.back().environments = { Env::from_name("staging"), Env::from_name("dev") };

    CaptureSink capture;
    tarn_core::state::load_plugins(Env::from_name("dev"), std::move(plugins));

    // Dependencies are checked for presence and do not sort the list: `b` runs before `a`, which
    // it depends on. The three refused plugins are absent because their loaders are not called,
    // while `failing` is there because it ran.
    EXPECT_EQ(order, (std::vector<std::string> { "b", "a", "needs-skipped", "failing", "staging-or-dev" }));
    // Nine plugins give nine events in list order, one for each. `failing` logs just its error,
    // without a load line before it, and `no-loader` logs a load line although it has nothing to
    // call.
    std::vector<Logged> const expected = {
        { Level::Warn, "load the plugin `b`", "b", "dev" },
        { Level::Error, "plugin `prod-only` can not run in `dev`", "prod-only", "dev" },
        { Level::Warn, "load the plugin `a`", "a", "dev" },
        { Level::Error, "fail to find the dependency `ghost` for the plugin `needs-missing`", "needs-missing", "dev" },
        { Level::Error, "fail to find the dependency `A` for the plugin `needs-case`", "needs-case", "dev" },
        { Level::Warn, "load the plugin `needs-skipped`", "needs-skipped", "dev" },
        { Level::Error, "fail to load the plugin `failing`: x", "failing", "dev" },
        { Level::Warn, "load the plugin `no-loader`", "no-loader", "dev" },
        { Level::Warn, "load the plugin `staging-or-dev`", "staging-or-dev", "dev" },
    };
    EXPECT_EQ(logged_events(capture), expected);
}

TEST(LoadPlugins, CustomEnvironmentsMatchByName)
{
    struct Case {
        std::string_view env;
        bool runs;
    };
    // `Staging` is refused because names are compared with their case.
    Case const cases[] = { { "staging", true }, { "dev", false }, { "prod", false }, { "Staging", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.env);
        std::vector<std::string> order;
        std::vector<Plugin> plugins;
        plugins.push_back(recording("p", order));
        plugins.back().environments = { Env::from_name("staging") };
        CaptureSink capture;
        tarn_core::state::load_plugins(Env::from_name(c.env), std::move(plugins));
        EXPECT_EQ(order.size(), c.runs ? 1U : 0U);
        auto const logged = logged_events(capture);
        // Stops the test on a wrong count, since the lines below read logged[0].
        ASSERT_EQ(logged.size(), 1U);
        EXPECT_EQ(logged[0].app_env, c.env);
        if (!c.runs) {
            EXPECT_EQ(logged[0].message, "plugin `p` can not run in `" + std::string(c.env) + "`");
        }
    }
}

TEST(LoadPlugins, EmptyListLogsNothing)
{
    CaptureSink capture;
    tarn_core::state::load_plugins(Env::from_name("prod"), {});
    // Looks at events of every target, unlike logged_events, which reads a single one.
    EXPECT_TRUE(capture.events().empty());
}

TEST(LoadPlugins, LoadersRunOnTheRuntimeOneAfterAnother)
{
    // Each loader spawns work of its own and waits for it; a loader starts only after the previous one ended.
    auto const order = std::make_shared<std::vector<std::string>>();
    std::vector<Plugin> plugins;
    for (std::string name : { "first", "second", "third" }) {
        plugins.push_back(Plugin::with_loader(name, [name, order]() -> tarn_core::Result<void> {
            order->push_back(name + " starts");
            // The task touches nothing shared: it returns its string and the loader appends it
            // after the wait, so the vector needs no lock.
            auto inner = tarn_core::runtime::spawn_task([name] { return name + " inner"; });
            order->push_back(TARN_TRY(inner.wait()));
            order->push_back(name + " ends");
            return {};
        }));
    }
    CaptureSink capture;
    // `mutable` lets the body move the captured list out; in a const closure std::move would yield
    // a const vector and copy it.
    auto const finished = tarn_core::runtime::block_on([plugins = std::move(plugins)]() mutable {
        tarn_core::state::load_plugins(Env::from_name("dev"), std::move(plugins));
    });
    ASSERT_FALSE(finished.is_error());
    EXPECT_EQ(*order,
        (std::vector<std::string> { "first starts", "first inner", "first ends", "second starts", "second inner",
            "second ends", "third starts", "third inner", "third ends" }));
    EXPECT_EQ(logged_events(capture).size(), 3U);
}

} // namespace

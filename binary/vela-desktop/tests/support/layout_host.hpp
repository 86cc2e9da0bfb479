#pragma once

// Test support: a component under test mounted below everything the window's layout gives its views (the shared
// state, the desktop over fake services, the evaluation service), on an in-process test page.

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/results_wake.hpp>
#include <vela_engine/view/layout/wrapper.hpp>
#include <vela_engine/view/system/zoom.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/test_page.hpp>
#include <platform/webview/desktop.hpp>
#include <platform/webview/fake_desktop_services.hpp>

#include <gtest/gtest.h>
#include <test_support/later_loop.hpp>
#include <test_support/temporary_folder.hpp>

#include <cstddef>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <utility>

namespace vela_engine::testing {

/// Waits until every job handed to the page's two worker threads so far has finished, then settles: both threads
/// run a waiting job of this helper at once only when no earlier job is left.
inline void drain_workers(platform::reactive::TestPage& page)
{
    for (int round = 0; round < 2; ++round) {
        std::latch both_running(2);
        std::latch finished(2);
        for (int thread = 0; thread < 2; ++thread) {
            page.runtime().worker_pool()->submit([&] {
                both_running.arrive_and_wait();
                finished.count_down();
            });
        }
        finished.wait();
        page.settle();
    }
}

/// Jobs that hold worker threads of the page until the gate opens, so that a test decides when the jobs queued
/// behind them run. The gate opens at the latest when it goes, which must be before the page goes.
class WorkerGate {
public:
    /// Queues `count` holding jobs.
    WorkerGate(platform::reactive::TestPage& page, std::ptrdiff_t count)
        : m_state(std::make_shared<State>(count))
    {
        for (std::ptrdiff_t job = 0; job < count; ++job) {
            page.runtime().worker_pool()->submit([state = m_state] {
                state->started.count_down();
                state->open.wait();
            });
        }
    }
    WorkerGate(WorkerGate const&) = delete;
    WorkerGate& operator=(WorkerGate const&) = delete;
    ~WorkerGate() { open(); }

    /// Blocks until every holding job runs: the jobs queued before them have been taken by then.
    void wait_until_holding() { m_state->started.wait(); }
    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_state->open.count_down();
        }
    }

private:
    struct State {
        explicit State(std::ptrdiff_t count)
            : started(count)
        {
        }
        std::latch started;
        std::latch open { 1 };
    };
    std::shared_ptr<State> m_state;
    bool m_opened { false };
};

/// User settings loaded from "app.ini" in `data_dir` as the application loads them, with a light desktop theme,
/// English and no interpreter on the search path; `store` receives the environment files' variables.
inline extension::init::AppInit load_test_settings(
    std::filesystem::path const& data_dir, extension::init::SettingsStore& store)
{
    extension::init::SystemDefaults defaults;
    defaults.data_dir = data_dir;
    defaults.project_dir = data_dir;
    defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
    defaults.preferred_languages = { "en-US" };
    defaults.supported_locales = { platform::fluent::LanguageIdentifier::parse("en-US").release_value(),
        platform::fluent::LanguageIdentifier::parse("zh-CN").release_value() };
    return extension::init::AppInit::load(defaults, store);
}

/// Mounts `child` below the layout's shared state on a test page. The state starts from settings in a temporary
/// folder (see `settings_folder`), a fresh workspace, a clipboard without a system clipboard and the light theme;
/// `adjust` may change that seed first (put a workspace, a clipboard or settings of its own). The views' services run
/// against `services` (e.g. the context of a `DatabaseFixture`) when given, and their environment files go into the
/// host's own settings store.
class LayoutHost {
public:
    explicit LayoutHost(platform::reactive::Node child, std::function<void(view::layout::LayoutSeed&)> adjust = {},
        service::Context const* services = nullptr)
        : m_evaluations(make_registry(), [this] { m_wake.notify(); })
        , m_desktop(m_loop, m_services, platform::webview::WindowStatus { .title = "Vela" })
        , m_page(platform::reactive::component(Root,
              RootProps { .child = std::move(child),
                  .host = this,
                  .adjust = std::move(adjust),
                  .services = services,
                  .layout = std::nullopt }))
    {
        m_loop.set_target(m_page.loop());
        m_page.settle();
    }

    /// Mounts the layout itself (`Wrapper`) instead of a child below provided state: it makes the shared state from
    /// the same seed, with `source`'s database, last session and folders, and the page's virtual clock.
    struct AroundLayout {
        view::layout::LayoutSource source;
    };
    explicit LayoutHost(AroundLayout layout, std::function<void(view::layout::LayoutSeed&)> adjust = {})
        : m_evaluations(make_registry(), [this] { m_wake.notify(); })
        , m_desktop(m_loop, m_services, platform::webview::WindowStatus { .title = "Vela" })
        , m_page(platform::reactive::component(Root,
              RootProps { .child = platform::reactive::component(view::layout::Wrapper),
                  .host = this,
                  .adjust = std::move(adjust),
                  .services = nullptr,
                  .layout = std::move(layout.source) }))
    {
        m_loop.set_target(m_page.loop());
        m_page.settle();
    }
    // The runs end before the page goes: a run's thread that ends later would post its wake to a loop that is gone.
    ~LayoutHost() { m_evaluations.shutdown(); }
    LayoutHost(LayoutHost const&) = delete;
    LayoutHost& operator=(LayoutHost const&) = delete;

    [[nodiscard]] platform::reactive::TestPage& page() { return m_page; }
    [[nodiscard]] platform::webview::FakeDesktopServices& services() { return m_services; }
    [[nodiscard]] platform::webview::Desktop& desktop() { return m_desktop; }
    [[nodiscard]] vela_notebook::cell::EvaluationService& evaluations() { return m_evaluations; }
    /// The shared state the component under test sees.
    [[nodiscard]] view::layout::LayoutContexts const& contexts() const { return *m_contexts; }
    /// Where "app.ini" of the seed's settings lives.
    [[nodiscard]] std::filesystem::path settings_folder() const { return m_folder.path() / "data"; }
    [[nodiscard]] extension::init::SettingsStore& settings_store() { return m_store; }

private:
    struct RootProps {
        platform::reactive::Node child;
        LayoutHost* host = nullptr;
        std::function<void(view::layout::LayoutSeed&)> adjust;
        service::Context const* services = nullptr;
        /// Set when the child is the layout, which makes the shared state itself.
        std::optional<view::layout::LayoutSource> layout;
    };

    static vela_notebook::cell::EvaluatorRegistry make_registry()
    {
        vela_notebook::cell::EvaluatorRegistry registry;
        vela_notebook::cell::register_builtin_evaluators(registry);
        return registry;
    }

    static platform::reactive::Node Root(platform::reactive::Scope& scope, RootProps const& props)
    {
        LayoutHost& host = *props.host;
        scope.provide_context(platform::webview::DesktopContext { &host.m_desktop });
        scope.provide_context(view::layout::Evaluations { &host.m_evaluations, &host.m_wake });
        scope.provide_context(view::layout::SettingsStoreHandle { &host.m_store });
        if (props.services)
            scope.provide_context(view::layout::Services { props.services });
        auto seed = [&host, adjust = props.adjust] {
            view::layout::LayoutSeed made(load_test_settings(host.settings_folder(), host.m_store));
            if (adjust)
                adjust(made);
            return made;
        };
        if (props.layout) {
            auto source = *props.layout;
            source.seed = seed;
            source.provided = [&host](view::layout::LayoutContexts const& contexts) { host.m_contexts = contexts; };
            source.now = [&host] { return std::chrono::steady_clock::time_point(host.m_page.loop().now()); };
            scope.provide_context(std::move(source));
            return props.child;
        }
        host.m_contexts = view::layout::provide_layout_contexts(scope, seed);
        // Below provided state the host shows the stored zoom in the window, as the layout does.
        view::system::zoom::apply_stored_zoom(scope, host.m_contexts->app_init.read().document());
        return props.child;
    }

    test_support::TemporaryFolder m_folder;
    extension::init::SettingsStore m_store;
    test_support::LaterLoop m_loop;
    platform::webview::FakeDesktopServices m_services;
    // Posts to the page's loop, as the application's wake posts to its UI thread; the layout listens while mounted.
    view::layout::ResultsWake m_wake { [this](std::function<void()> work) {
        m_page.loop().post(std::move(work));
        return true;
    } };
    vela_notebook::cell::EvaluationService m_evaluations;
    platform::webview::Desktop m_desktop;
    std::optional<view::layout::LayoutContexts> m_contexts;
    // Last: the page's components go before the state and services they use.
    platform::reactive::TestPage m_page;
};

} // namespace vela_engine::testing

#pragma once

// Test support for the layout's views: a view mounted below the layout's shared state (LayoutHost), the router and
// the services' context over a test database.

#include "support/layout_host.hpp"
#include "support/service_context.hpp"

#include <vela_engine/router/route.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/view/layout/contexts.hpp>

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/shapes.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/trace/capture.hpp>

#include <platform/reactive/fake_page.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/router.hpp>
#include <platform/reactive/scope.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>
#include <view/view_support.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_engine::testing {

using Navigator = platform::reactive::Router<router::Route>;

/// The name of the icon shape drawn in the first `svg` below `node` ("folder-tree"); empty when there is none.
inline std::string shape_name_in(platform::reactive::FakeNode const& node)
{
    if (node.tag == "svg") {
        for (auto const& shape : tarn_ui::icon::shape_table) {
            if (node.inner_html && *node.inner_html == tarn_ui::icon::symbol_reference(shape))
                return std::string(shape.name);
        }
        return "(unknown shape)";
    }
    for (auto const* child : node.children) {
        if (auto name = shape_name_in(*child); !name.empty())
            return name;
    }
    return {};
}

/// A notebook with `count` raw cells ("cell 1", "cell 2", ...) and no flags set.
inline vela_notebook::notebook::Notebook notebook_with_cells(std::size_t count)
{
    vela_notebook::notebook::Notebook notebook;
    for (std::size_t index = 0; index < count; ++index) {
        auto cell = vela_notebook::cell::CellInput::from_kind(
            vela_notebook::cell::CellType::Raw, "cell " + std::to_string(index + 1));
        cell.flags = 0;
        auto const id = vela_notebook::notebook::CellId::now_v7();
        notebook.add_cell(id, std::move(cell));
    }
    return notebook;
}

class LayoutViewTest : public ::testing::Test {
protected:
    /// Mounts `view` below the shared state (the seed adjusted by `adjust`), the router (at "/") and the services'
    /// context of the test database.
    void mount(platform::reactive::Node view, std::function<void(view::layout::LayoutSeed&)> adjust = {})
    {
        // The activity table exists before a test reads it, written or not.
        ASSERT_FALSE(m_services.database.tables().activity().acquire_writer().is_error());
        m_host = std::make_unique<LayoutHost>(
            platform::reactive::component(Providers, ProvidersProps { .view = std::move(view), .test = this }),
            std::move(adjust), &m_services.context);
    }

    LayoutHost& host() { return *m_host; }
    platform::reactive::TestPage& page() { return m_host->page(); }
    view::layout::LayoutContexts const& contexts() const { return m_host->contexts(); }
    vela_notebook::workspace::Workspace const& workspace() const { return contexts().workspace.peek(); }
    Navigator const& navigator() const { return *m_navigator; }

    /// Runs the page's work, waiting for results that worker threads post back, until `done` holds; false when it
    /// never does.
    bool run_until(std::function<bool()> const& done) { return testing::run_until(page(), done); }

    /// Whether `write` into the workspace renders any component again once the page has settled (counted through
    /// the runtime's render statistics).
    bool renders_after(std::function<void(vela_notebook::workspace::Workspace&)> const& write)
    {
        auto const renders = page().runtime().statistics().renders;
        contexts().workspace.update(write);
        page().settle();
        return page().runtime().statistics().renders != renders;
    }

    /// The error messages logged under `target`, in order.
    std::vector<std::string> errors_of(std::string_view target) const
    {
        std::vector<std::string> messages;
        for (auto const& event : m_log.events_of(target)) {
            if (event.level == tarn_core::trace::Level::Error)
                messages.push_back(event.field("message").value_or(""));
        }
        return messages;
    }

    /// The file-status activities as "<file_path> <status>", in the order they were inserted.
    std::vector<std::string> file_activities()
    {
        std::vector<std::string> rows;
        for (auto const& row : m_services.database.fetch(
                 "SELECT file_path || ' ' || status FROM activity WHERE activity_type = 'SetFileStatus' ORDER BY "
                 "created_at")) {
            rows.push_back(row.value(0).as_text());
        }
        return rows;
    }

    ServiceFixture m_services;
    test_support::TemporaryFolder m_folder;

private:
    struct ProvidersProps {
        platform::reactive::Node view;
        LayoutViewTest* test = nullptr;
    };

    static platform::reactive::Node Providers(platform::reactive::Scope& scope, ProvidersProps const& props)
    {
        props.test->m_navigator = platform::reactive::use_router<router::Route>(
            scope, [](std::string_view path) { return router::Route::parse(path); }, router::Route());
        return props.view;
    }

    tarn_core::trace::CaptureSink m_log;
    std::optional<Navigator> m_navigator;
    std::unique_ptr<LayoutHost> m_host;
};

} // namespace vela_engine::testing

#pragma once

// Test support for the side panel: the panel mounted as the layout mounts it (while the workspace shows it) over a
// test database, with the activities the panel recorded.

#include <vela_engine/model/activity.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/view/panel/auxiliary_panel.hpp>

#include <vela_notebook/workspace.hpp>

#include <gtest/gtest.h>
#include <support/layout_host.hpp>
#include <support/service_context.hpp>
#include <test_support/temporary_folder.hpp>
#include <view/view_support.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::testing {

/// The panel while the workspace shows it, as the layout mounts it.
inline platform::reactive::Node PanelSlot(platform::reactive::Scope& scope)
{
    auto workspace = view::layout::use_signal<vela_notebook::workspace::Workspace>(scope);
    return workspace.read().panel_open ? platform::reactive::component(view::panel::AuxiliaryPanel)
                                       : platform::reactive::Node();
}

class PanelFixture : public ::testing::Test {
protected:
    PanelFixture()
    {
        // An activity of the main window, so that the table exists before the panel records anything.
        EXPECT_FALSE(service::activity::record_file_closed_activity(
            "/elsewhere/main.vela", std::nullopt, service::activity::Panel::Main, m_fixture.context)
                         .is_error());
    }

    /// Mounts the shown panel over a workspace that `arrange` prepares.
    void open(std::function<void(vela_notebook::workspace::Workspace&)> arrange = {})
    {
        m_host.emplace(
            platform::reactive::component(PanelSlot),
            [arrange](view::layout::LayoutSeed& seed) {
                seed.workspace.panel_open = true;
                if (arrange)
                    arrange(seed.workspace);
            },
            &m_fixture.context);
    }

    platform::reactive::TestPage& page() { return m_host->page(); }
    platform::reactive::FakePage& dom() { return m_host->page().page(); }
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace() const
    {
        return m_host->contexts().workspace;
    }
    vela_notebook::notebook::Notebook const& auxiliary() const { return m_host->contexts().workspace.peek().auxiliary; }

    /// The header's action at `index` (0 load, 1 open, 2 save, 3 run all, 4 clear all, 5 size, 6 close).
    platform::reactive::FakeNode* action(std::size_t index)
    {
        auto actions = dom().query_all(".panel-action a");
        EXPECT_EQ(actions.size(), 7U);
        return index < actions.size() ? actions[index] : nullptr;
    }

    /// The addresses whose origins the panel let into the page's frames.
    std::vector<std::string> const& frame_origins() { return m_host->services().frame_origins; }

    /// A file of `text` in the test's folder.
    std::filesystem::path write_file(std::string const& name, std::string const& text)
    {
        auto path = m_folder.path() / name;
        std::ofstream(path) << text;
        return path;
    }

    /// The files the panel recorded as its open file, oldest first.
    std::vector<std::string> auxiliary_activities()
    {
        std::vector<std::string> files;
        for (auto const& row : m_fixture.database.fetch("SELECT * FROM `activity` ORDER BY `created_at`")) {
            auto activity = model::activity::Activity::decode_row(row);
            if (!activity.is_error() && activity.value().auxiliary)
                files.push_back(activity.value().file_path);
        }
        return files;
    }

    ServiceFixture m_fixture;
    test_support::TemporaryFolder m_folder;
    std::optional<LayoutHost> m_host;
};

} // namespace vela_engine::testing

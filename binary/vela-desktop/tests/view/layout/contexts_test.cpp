/*
 * Checks the shared state that the layout provides to the views below it. A small component reads
 * three of the signals and prints them, so the tests see in its HTML and its render count how
 * seeds and later writes arrive. The second test mounts two hosts side by side to show that their
 * settings and ids are separate.
 */
#include "vela_engine/view/layout/contexts.hpp"

#include "support/layout_host.hpp"

#include <vela_engine/view/prelude.hpp>

#include <tarn_core/application/ini.hpp>

#include <platform/reactive/node.hpp>

#include <gtest/gtest.h>

#include <string>

namespace vela_engine::view::layout {
namespace {

    using vela_engine::testing::LayoutHost;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::layout::use_layout_contexts;
    using vela_engine::view::layout::use_signal;
    using vela_notebook::workspace::Workspace;

    // Reader is a plain function with no place for a counter of its own, so the count lives here;
    // a test that uses it resets it first.
    int g_renders = 0;

    // Shows what a view below the layout reads of the shared state.
    Node Reader(Scope& scope)
    {
        // Counts each run. The reads below tie the component to the workspace, the history and the
        // theme, and a write to one of these makes it run again.
        ++g_renders;
        auto const workspace = use_signal<Workspace>(scope);
        auto const history = use_signal<vela_engine::extension::history::CellHistory>(scope);
        auto const theme = use_signal<tarn_ui::ThemeMode>(scope);
        std::string text = std::to_string(workspace.read().notebooks().size()) + " notebooks, history "
            + (history.read().cell_id.is_nil() ? "none" : "shown") + ", theme "
            + std::to_string(static_cast<int>(theme.read()));
        return Element("p").child(Node::text(std::move(text))).build();
    }

    // The workspace starts with one notebook, so the seed's new_notebook() makes two and the later
    // write three.
    TEST(LayoutContexts, StartFromTheSeedAndRenderTheirReadersAgainAfterAWrite)
    {
        g_renders = 0;
        int seeds = 0;
        LayoutHost host(component(Reader), [&](LayoutSeed& seed) {
            ++seeds;
            seed.workspace.new_notebook();
            seed.theme_mode = tarn_ui::ThemeMode::Dark;
        });
        EXPECT_EQ(host.page().render_to_html(), "<p>2 notebooks, history none, theme 0</p>");

        auto const& contexts = host.contexts();
        contexts.workspace.update([](Workspace& workspace) { workspace.new_notebook(); });
        contexts.cell_history.set({ tarn_core::uuid::Uuid::now_v7() });
        host.page().settle();
        EXPECT_EQ(host.page().render_to_html(), "<p>3 notebooks, history shown, theme 0</p>");
        EXPECT_EQ(seeds, 1) << "the seed is made at the first render only";
        // A lower bound, since the two writes before settle() may share a render or cause one
        // each.
        EXPECT_GE(g_renders, 2);

        // A signal nobody read at render time renders nothing again.
        int const renders = g_renders;
        // Reader does not use the searcher, so the count has to stay exactly the same.
        contexts.searcher.update([](auto& searcher) { searcher.query = "sql"; });
        host.page().settle();
        EXPECT_EQ(g_renders, renders);
    }

    // Both hosts live at the same time, so state shared between them would show in the second one.
    TEST(LayoutContexts, TheWindowsSettingsAreACopyAndEachStartGetsItsOwnIds)
    {
        LayoutHost first(component(Reader));
        LayoutHost second(component(Reader));
        auto const& contexts = first.contexts();

        contexts.app_init.update([](vela_engine::extension::init::AppInit& settings) {
            EXPECT_FALSE(settings.set("Window", "color_scheme", "#336699").is_error());
        });
        // A missing entry becomes "(none)", so the comparison for the second host works whether or
        // not its settings have a colour.
        auto const scheme = [](LayoutHost const& host) {
            auto const value
                = tarn_core::application::ini_get(host.contexts().app_init.peek().document(), "Window", "color_scheme");
            return value ? std::string(*value) : std::string("(none)");
        };
        EXPECT_EQ(scheme(first), "#336699");
        EXPECT_NE(scheme(second), "#336699") << "another window's settings are not changed";

        EXPECT_NE(contexts.folder_tree_id.peek().id, second.contexts().folder_tree_id.peek().id);
        EXPECT_NE(contexts.timer.peek().session_id, second.contexts().timer.peek().session_id);
        // The two ids within one window must differ as well, not just those of different windows.
        EXPECT_NE(contexts.folder_tree_id.peek().id, contexts.timer.peek().session_id);
        EXPECT_FALSE(contexts.timer.peek().paused);
        EXPECT_FALSE(contexts.context_menu.peek().visible);
        EXPECT_FALSE(contexts.searcher.peek().shown);
    }

} // namespace
} // namespace vela_engine::view::layout

/*
 * Mounts the root folder's header and menu without the tree and checks the entries through the
 * state they touch: the tree id, the new folder's name, the recorded calls and the active
 * notebook's working folder. The first test covers which entries appear, the others what a click
 * on them does.
 */
#include "vela_engine/view/explorer/local/root_action.hpp"

#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/prelude.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <string>

namespace vela_engine::view::explorer::local {
namespace {

    using vela_engine::testing::explorer_views::error_messages;
    using vela_engine::testing::explorer_views::ExplorerHost;
    using vela_engine::testing::explorer_views::find_entry;

    struct RootMenu {
        // Must stay declared before `host`, whose initialiser passes it to the component. Test and
        // component work on the same signal, so a value set on one side is seen on the other.
        Signal<std::optional<std::string>> new_folder_name { std::nullopt };
        ExplorerHost host;

        explicit RootMenu(std::filesystem::path const& root)
            : host(
                component(&LocalRootAction, LocalRootActionProps { .path = root, .new_folder_name = new_folder_name }))
        {
        }

        void click(std::string_view label)
        {
            auto* entry = find_entry(host.page(), ".dropdown-item", label);
            // A fatal assertion returns from this helper only; the calling test runs on.
            ASSERT_NE(entry, nullptr) << label;
            host.page().page().click(*entry);
            host.page().settle();
        }
    };

    TEST(LocalRootAction, NamesTheRootAndOffersItsParentOnlyWhenNamed)
    {
        struct Case {
            std::filesystem::path root;
            std::string_view name;
            std::string_view title;
            bool parent;
        };
        // The parent of "/work" is "/", which has no name, so the entry is left out there as it is
        // for "/" itself. The divider comes and goes with the entry.
        Case const cases[] = {
            { "/work/notes", "notes", "/work/notes", true },
            { "/work", "work", "/work", false },
            { "/", "", "/", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.root.native());
            RootMenu menu(c.root);
            auto* name = menu.host.page().query(".is-uppercase");
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text_content(), c.name);
            EXPECT_EQ(name->attribute("title"), std::string(c.title));
            EXPECT_EQ(find_entry(menu.host.page(), ".dropdown-item", "Work in the parent folder") != nullptr, c.parent);
            EXPECT_EQ(menu.host.page().page().query_all("hr.dropdown-divider").size(), c.parent ? 1u : 0u);
        }
    }

    TEST(LocalRootAction, RefreshesCreatesAndOpens)
    {
        RootMenu menu("/work/notes");
        auto const tree_id = menu.host.host.contexts().folder_tree_id;
        auto const first = tree_id.peek();
        menu.click("Refresh");
        auto const second = tree_id.peek();
        menu.click("Refresh");
        // Only the change matters, not the value. Two refreshes in a row must each give a new id.
        EXPECT_NE(first, second);
        EXPECT_NE(second, tree_id.peek());

        menu.new_folder_name.set("half typed");
        menu.click("New folder");
        // The entry starts over with an empty name, dropping the half-typed one. An empty string
        // differs from nullopt, the value the signal starts with.
        EXPECT_EQ(menu.new_folder_name.peek(), std::optional<std::string>(""));

        menu.click("Open in the file manager");
        EXPECT_EQ(menu.host.calls->opened, (std::vector<std::filesystem::path> { "/work/notes" }));
    }

    TEST(LocalRootAction, WorksInTheParentOnlyOnceItWasRecorded)
    {
        test_support::TemporaryFolder temporary;
        // Two levels deep, so that the parent has a name and the menu offers it.
        auto const root = temporary.path() / "work" / "notes";
        std::filesystem::create_directories(root);
        tarn_core::trace::CaptureSink sink;
        RootMenu menu(root);

        menu.host.calls->fail = true;
        menu.click("Work in the parent folder");
        ASSERT_TRUE(menu.host.settle_until([&] { return !error_messages(sink, local_target).empty(); }));
        // The logged error shows that the attempt is over; only then does an unset working folder
        // prove that nothing was switched.
        EXPECT_EQ(menu.host.workspace().peek().active_notebook().working_dir, std::nullopt);

        // The same menu is used again, so an earlier failure must not block a second try.
        menu.host.calls->fail = false;
        menu.click("Work in the parent folder");
        ASSERT_TRUE(menu.host.settle_until(
            [&] { return menu.host.workspace().peek().active_notebook().working_dir.has_value(); }));
        EXPECT_EQ(menu.host.workspace().peek().active_notebook().working_dir, temporary.path() / "work");
    }

} // namespace
} // namespace vela_engine::view::explorer::local

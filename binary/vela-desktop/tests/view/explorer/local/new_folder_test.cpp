/*
 * Checks folder creation at two levels: the creating function called directly, and the input row
 * that the root menu opens in the rendered tree. The row tests act as a user would: they open the
 * row, type, then commit with a change event or close it by its icon. A folder that was created
 * must show up in the tree in natural order, while a refused name must leave the tree as it was
 * and log one error.
 */
#include "vela_engine/view/explorer/local/new_folder.hpp"

#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/prelude.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <string>

namespace vela_engine::view::explorer::local {
namespace {

    using vela_engine::testing::explorer_views::draws;
    using vela_engine::testing::explorer_views::error_messages;
    using vela_engine::testing::explorer_views::ExplorerHost;
    namespace lucide = tarn_ui::icon::lucide;

    TEST(NewLocalFolder, RefusesNamesThatLeaveTheParent)
    {
        test_support::TemporaryFolder temporary;
        // One level below the temporary folder, so a name that climbs out would land where the
        // test can look for it.
        auto const parent = temporary.path() / "parent";
        std::filesystem::create_directories(parent / "existing");
        struct Case {
            std::string_view name;
            bool created;
        };
        // Only the last part of a name is created: "existing/nested" works because its parent is
        // there, "missing/new" does not. In "inner/../../escape" the first ".." cancels "inner"
        // and the second leaves the parent. An absolute name would replace the parent when the
        // paths are joined.
        Case const cases[] = {
            { "new", true },
            { "existing/nested", true },
            { "existing", false },
            { "missing/new", false },
            { "../escape", false },
            { "inner/../../escape", false },
            { "/tmp/absolute", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto created = create_local_folder(parent, c.name);
            EXPECT_EQ(!created.is_error(), c.created);
            if (c.created) {
                EXPECT_TRUE(std::filesystem::is_directory(parent / c.name));
            }
        }
        // Both escaping names resolve to this one path.
        EXPECT_FALSE(std::filesystem::exists(temporary.path() / "escape"));
        EXPECT_NE(create_local_folder(parent, "../escape").error().message().find("inside its parent folder"),
            std::string::npos);
    }

    struct NewFolderRow : ::testing::Test {
        test_support::TemporaryFolder temporary;
        std::filesystem::path root = temporary.path() / "work";
        // The comma operator creates the folders before the component is built, so the first
        // listing finds b10. The host must stay declared after `root`, which it uses.
        ExplorerHost host { (std::filesystem::create_directories(root / "b10"),
            component(&ViewLocalFiles, ViewLocalFilesProps { .working_dir = root })) };

        // Null while the row is closed, which the tests use as the sign that it is.
        reactive::FakeNode* input() { return host.page().query("input[name=dir_name]"); }
        // The root menu's create entry: the first one in the page.
        void open_row()
        {
            for (auto* entry : host.page().page().query_all(".dropdown-item")) {
                if (entry->text_content() == "New folder") {
                    host.page().page().click(*entry);
                    return;
                }
            }
            // Records a failure without ending the test; the callers' check for the input stops
            // it.
            ADD_FAILURE() << "no create entry";
        }
        std::vector<std::string> folder_names()
        {
            std::vector<std::string> names;
            for (auto* node : host.page().page().query_all(".file-tree .folder-node span[title]")) {
                if (node->attribute("class") != "is-uppercase") // the root's own name
                    names.push_back(node->text_content());
            }
            return names;
        }
    };

    TEST_F(NewFolderRow, OpensFocusedAndItsIconFollowsTheText)
    {
        EXPECT_EQ(input(), nullptr);
        open_row();
        host.settle();
        ASSERT_NE(input(), nullptr);
        EXPECT_EQ(host.page().page().focused(), input());
        EXPECT_TRUE(draws<lucide::SquareX>(host.html()));

        host.page().page().type_text(*input(), "a");
        host.settle();
        EXPECT_TRUE(draws<lucide::SquareCheck>(host.html()));
        // The text given is the whole new value, not an addition, so the empty string clears the
        // "a".
        host.page().page().type_text(*input(), "");
        host.settle();
        EXPECT_FALSE(draws<lucide::SquareCheck>(host.html()));

        // The X-square closes the row with an empty name.
        host.page().page().click(*host.page().query(".new-folder-node span"));
        host.settle();
        EXPECT_EQ(input(), nullptr);
        EXPECT_EQ(folder_names(), (std::vector<std::string> { "b10" }));
    }

    TEST_F(NewFolderRow, CommittingCreatesTheFolderAndFailuresAreLogged)
    {
        tarn_core::trace::CaptureSink sink;
        struct Case {
            std::string_view name;
            std::vector<std::string> shown;
            bool logged;
        };
        // The cases share one folder, so the second "b2" fails because the first created it. An
        // empty name closes the row without creating or logging anything.
        Case const cases[] = {
            { "", { "b10" }, false },
            { "b2", { "b2", "b10" }, false },
            { "b2", { "b2", "b10" }, true },
            { "missing/new", { "b2", "b10" }, true },
            { "../escape", { "b2", "b10" }, true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Cleared so that the count below covers this case alone.
            sink.clear();
            open_row();
            host.settle();
            ASSERT_NE(input(), nullptr);
            host.page().page().type_text(*input(), std::string(c.name));
            // Typing alone leaves the row open; the change event is what commits the name.
            host.page().page().change(*input(), std::string(c.name));
            host.settle();
            EXPECT_EQ(input(), nullptr) << "the row closes after every commit";
            EXPECT_EQ(folder_names(), c.shown);
            auto const errors = error_messages(sink, local_target);
            EXPECT_EQ(errors.size(), c.logged ? 1u : 0u);
            if (c.logged && !errors.empty()) {
                EXPECT_TRUE(errors.front().starts_with("fail to create the directory: ")) << errors.front();
            }
        }
        EXPECT_FALSE(std::filesystem::exists(temporary.path() / "escape"));
    }

} // namespace
} // namespace vela_engine::view::explorer::local

/*
 * Checks how web content in saved outputs is held back until the user allows it for the notebook's
 * file. Outputs carry a mark saying whether they were read from a file, and the tests flip that
 * mark while keeping the HTML the same. Allowing a notebook records it in the application settings
 * and in their INI file, and the later checks look it up by path or address. The last test drives
 * the whole path through the notice, from its button to the stored choice.
 */
#include "vela_engine/view/notebook/web_content.hpp"

#include "support/layout_host.hpp"
#include "view/notebook/block/block_host.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/output.hpp>

#include <tarn_core/application/ini.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <string>

namespace vela_engine::view::notebook {
namespace {

    using block::testing::BlockFixture;
    using block::testing::Shown;
    using vela_notebook::cell::CellType;
    using vela_notebook::cell::Output;
    using vela_notebook::workspace::Workspace;

    // Holds an https image, an http video poster and a data image side by side. Both web addresses
    // share the host x.test, so one search for that name tells whether either of them got through.
    constexpr std::string_view web_html = "<p>tide</p><img src=\"https://x.test/a.png\" />"
                                          "<video poster=\"http://x.test/p.png\"></video>"
                                          "<img src=\"data:image/png;base64,AA\" />";

    // The from_file mark is what separates an output loaded with the notebook from one produced by
    // a run in this session.
    Output document_output(std::string_view html, bool from_file)
    {
        Output output;
        output.data = vela_notebook::value::Value(std::string(html));
        output.media_type = vela_notebook::media::MediaType::Document;
        output.from_file = from_file;
        return output;
    }

    using test_support::read_file;

    // An output read from the notebook's file shows nothing from the web until the user lets the file load it; a run
    // of the user's own loads it at once. The choice is kept in the settings for that file.
    TEST(WebContent, OutputsReadFromAFileWaitForTheUsersWord)
    {
        // The cell's source names x.test as well, so the searches below depend on the page showing
        // the output and not the source.
        BlockFixture fixture(CellType::Markdown, "![a](https://x.test/a.png)", Shown::Output);
        // The path is set together with the output because the choice is stored per file, and a
        // notebook without a file cannot be allowed.
        fixture.change_notebook([&](auto& notebook) {
            notebook.file_path = "/home/u/notes/tides.vela";
            notebook.set_output(fixture.cell_id, document_output(web_html, true));
        });
        EXPECT_EQ(fixture.html().find("x.test"), std::string::npos) << fixture.html();
        // The rest of the output must survive; just the web addresses are held back.
        EXPECT_NE(fixture.html().find("<p>tide</p>"), std::string::npos);
        EXPECT_NE(fixture.html().find("data:image/png;base64,AA"), std::string::npos) << "data images stay";

        // Run again: the fresh output loads what it shows.
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_output(fixture.cell_id, document_output(web_html, false)); });
        EXPECT_NE(fixture.html().find("src=\"https://x.test/a.png\""), std::string::npos) << fixture.html();

        // Read from the file again, then let the file load its web content.
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_output(fixture.cell_id, document_output(web_html, true)); });
        // The address is gone again, so showing the fresh run's output did not count as permission
        // for the file.
        EXPECT_EQ(fixture.html().find("x.test"), std::string::npos);
        // The result is carried out of the update callback so that it can be checked once the page
        // has settled.
        tarn_core::Result<void> allowed;
        fixture.host->contexts().app_init.update(
            [&](extension::init::AppInit& settings) { allowed = allow_web_content(settings, fixture.notebook()); });
        fixture.settle();
        TARN_ASSERT_OK(allowed);
        // The output has not been set again since it was blocked, so the stored permission alone
        // must bring both addresses back.
        EXPECT_NE(fixture.html().find("src=\"https://x.test/a.png\""), std::string::npos) << fixture.html();
        EXPECT_NE(fixture.html().find("poster=\"http://x.test/p.png\""), std::string::npos);
        EXPECT_NE(read_file(fixture.host->settings_folder() / "app.ini").find("[WebContent]"), std::string::npos);
    }

    TEST(WebContent, RemembersEachFileByItsWholePath)
    {
        // The host shows just a placeholder; it is here for its settings and the folder they are
        // written to.
        vela_engine::testing::LayoutHost host(Node::placeholder());
        // Works on a copy of the settings, which the calls below change directly without redrawing
        // a page.
        auto settings = host.contexts().app_init.peek();
        vela_notebook::notebook::Notebook allowed;
        // The path is full of characters that have a meaning in an INI file or in the escaping
        // itself: an equals sign, brackets, a semicolon, a percent sign and a number sign.
        allowed.file_path = "/home/u/a=b [c]; %d #e.vela";
        vela_notebook::notebook::Notebook other;
        // One character shorter than the allowed path, so matching by prefix would wrongly accept
        // it.
        other.file_path = "/home/u/a=b [c]; %d #e.vel";
        vela_notebook::notebook::Notebook by_address;
        // A notebook opened from an address has no file path, and its address serves as the key
        // instead.
        by_address.document_url = "https://x.test/n.md";
        vela_notebook::notebook::Notebook nowhere;

        auto const done = allow_web_content(settings, allowed);
        TARN_ASSERT_OK(done);
        EXPECT_TRUE(loads_web_content(settings, allowed));
        EXPECT_FALSE(loads_web_content(settings, other));
        EXPECT_FALSE(loads_web_content(settings, by_address));
        TARN_ASSERT_OK(allow_web_content(settings, by_address));
        EXPECT_TRUE(loads_web_content(settings, by_address));

        // With neither a path nor an address there is nothing to store the choice under, so the
        // call fails and the notebook stays blocked.
        auto const refused = allow_web_content(settings, nowhere);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().message(), "fail to load the web content of a notebook: it has no file");
        EXPECT_FALSE(loads_web_content(settings, nowhere));

        // The settings read back from the file hold the same choice.
        auto const text = read_file(host.settings_folder() / "app.ini");
        auto const document = tarn_core::application::parse_ini(text);
        // Looks the entry up by its escaped key. The equals sign becomes %3D, each space %20 and
        // the percent sign itself %25, so "%d" is stored as "%25d"; slashes and dots stay as they
        // are.
        EXPECT_TRUE(tarn_core::application::ini_get(
            document, web_content_section, "/home/u/a%3Db%20%5Bc%5D%3B%20%25d%20%23e.vela")
                        .has_value())
            << text;
    }

    TEST(WebContent, FindsWebAddressesOnlyInOutputsReadFromAFile)
    {
        struct Case {
            std::string_view name;
            std::string_view html;
            bool from_file;
            bool holds;
        };
        // The scheme is matched whatever its case, and an address starting with two slashes counts
        // too. The same image in an output of this session does not count, nor do local and data
        // images, nor slashes that stand in running text.
        Case const cases[] = {
            { "an image on the web", "<img src=\"HTTPS://x.test/a.png\">", true, true },
            { "a scheme-relative address", "<img src='//x.test/a.png'>", true, true },
            { "a run of this session", "<img src=\"https://x.test/a.png\">", false, false },
            { "local and data images", "<img src=\"vela://app//home/u/a.png\"><img src=\"data:image/png,x\">", true,
                false },
            { "a path with two slashes in text", "see a//b and c://d", true, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            vela_notebook::notebook::Notebook notebook;
            auto const id = tarn_core::uuid::Uuid::now_v7();
            notebook.add_cell(id, vela_notebook::cell::CellInput::from_kind(CellType::Markdown, "x"));
            notebook.set_output(id, document_output(c.html, c.from_file));
            EXPECT_EQ(holds_web_addresses_from_file(notebook), c.holds);
        }
    }

    // The notice stands at the top of a notebook whose file's outputs hold web addresses; its button lets them load,
    // for this file only.
    TEST(WebContent, NoticeLoadsTheWebContentOfTheFile)
    {
        auto const cell_id = tarn_core::uuid::Uuid::now_v7();
        // The seeded output is marked as read from the file and the file has not been allowed,
        // which together make the notice appear.
        vela_engine::testing::LayoutHost host(component(WebContentNotice), [&](layout::LayoutSeed& seed) {
            auto& notebook = seed.workspace.active_notebook();
            notebook.file_path = "/home/u/tides.vela";
            notebook.add_cell(cell_id, vela_notebook::cell::CellInput::from_kind(CellType::Markdown, "x"));
            notebook.set_output(cell_id, document_output(web_html, true));
        });
        auto* button = host.page().query(".web-content-notice button");
        ASSERT_NE(button, nullptr) << host.page().render_to_html();
        EXPECT_NE(host.page().render_to_html().find("not loaded"), std::string::npos);
        host.page().page().click(*button);
        host.page().settle();
        // The notice must go once the choice is made, though the output still holds the same
        // addresses.
        EXPECT_EQ(host.page().query(".web-content-notice"), nullptr);
        EXPECT_TRUE(
            loads_web_content(host.contexts().app_init.peek(), host.contexts().workspace.peek().active_notebook()));

        // Another file with such outputs asks again.
        host.contexts().workspace.update(
            [&](Workspace& workspace) { workspace.active_notebook().file_path = "/home/u/other.vela"; });
        host.page().settle();
        EXPECT_NE(host.page().query(".web-content-notice"), nullptr);
    }

} // namespace
} // namespace vela_engine::view::notebook

/*
 * Checks how the side panel shows a resource: which addresses may go into its frame, when a
 * Markdown document is read into the notebook instead, and what happens to the notebook
 * afterwards. A loopback server supplies the documents, and a test sets the panel's address in the
 * workspace, before or after opening it. A document is read in or framed, never both, and the
 * form, the frame and the list of allowed frame origins must agree with that outcome. Edits in the
 * notebook take priority over reading another document.
 */
#include <vela_engine/view/panel/auxiliary_panel.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/loopback_server.hpp>
#include <view/panel/panel_test_support.hpp>

#include <optional>
#include <string>

namespace {

using vela_engine::testing::PanelFixture;
using vela_engine::view::panel::frame_address;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

TEST(PanelFrameAddress, LoadsOnlyWebPagesAndLocalFilesAtTheFrameOrigin)
{
    struct Case {
        std::string resource;
        std::optional<std::string> address;
    };
    Case const cases[] = {
        { "https://tea.example/guide.html", "https://tea.example/guide.html" },
        { "http://tea.example/", "http://tea.example/" },
        { "app://app//home/user/report.html", "app-frame://local/home/user/report.html" },
        { "file:///home/user/report.html", "app-frame://local/home/user/report.html" },
        { "app://app/index.html", std::nullopt }, // the application's own page
        { "app://app//", std::nullopt },
        { "javascript:alert(1)", std::nullopt },
        { "JAVASCRIPT:alert(1)", std::nullopt },
        { "data:text/html,<script>alert(1)</script>", std::nullopt },
        { "blob:app://app/1234", std::nullopt },
        { "file://server/share.html", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(frame_address(c.resource), c.address);
    }
}

// The panel over a loopback web server of Markdown documents ("/notes.md", "/other.md", ...).
class AuxiliaryPanel : public PanelFixture {
protected:
    void SetUp() override
    {
        // Answers both spellings of the extension, so when NOTES.MD is not imported the panel has
        // decided that, not the server. The reply is a single heading made from the name, such as
        // "# notes", which gives one cell when read.
        m_server.server().Get(R"(/(\w+)\.(md|MD))", [](httplib::Request const& request, httplib::Response& response) {
            response.set_content("# " + std::string(request.matches[1]) + "\n", "text/markdown");
        });
        ASSERT_TRUE(m_server.start());
    }

    std::string document(std::string const& name) const { return m_server.url("/" + name); }

    test_support::LoopbackServer m_server;
};

TEST_F(AuxiliaryPanel, AWebPageShowsInASandboxedFrameWithTheResourceForm)
{
    open([](Workspace& workspace) { workspace.panel_url = "https://tea.example/guide.html"; });
    auto* frame = dom().query("iframe");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->attribute("src"), "https://tea.example/guide.html");
    EXPECT_EQ(frame->attribute("class"), "panel-iframe ");
    EXPECT_TRUE(frame->attribute("sandbox").has_value());
    // The page's origin is let into frames, or the host would refuse to load it.
    EXPECT_EQ(frame_origins(), std::vector<std::string> { "https://tea.example/guide.html" });
    // The class ends in a space when the panel is not widened; is-expanded takes the place after
    // it otherwise.
    EXPECT_EQ(dom().query("div.auxiliary-panel")->attribute("class"), "auxiliary-panel ");
    auto* input = dom().query("form.panel-form input[name=resource]");
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->flag("readonly"));
    EXPECT_EQ(input->attribute("value"), "https://tea.example/guide.html");
    EXPECT_NE(dom().query(".auxiliary-panel .notebook-container"), nullptr);

    // A local page keeps the frame origin of its own: no web origin is let in for it.
    auto const report = write_file("report.html", "<p>local</p>");
    // The path starts with a slash of its own, so this gives the usual three slashes of a file
    // address.
    open([&](Workspace& workspace) { workspace.panel_url = "file://" + report.string(); });
    ASSERT_NE(dom().query("iframe"), nullptr);
    EXPECT_EQ(dom().query("iframe")->attribute("src"), "app-frame://local" + report.string());
    EXPECT_TRUE(frame_origins().empty());
}

TEST_F(AuxiliaryPanel, ADocumentIsReadIntoTheNotebookOrElseFramed)
{
    struct Case {
        std::string url;
        bool imported;
    };
    Case const cases[] = {
        { document("notes.md"), true }, { document("NOTES.MD"), false }, // the extension is compared as written
        { "http://127.0.0.1:1/missing.md", false }, // nothing answers there
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        // A new sink for each case, in place before the panel opens, so events from an earlier
        // case cannot count.
        tarn_core::trace::CaptureSink capture;
        open([&](Workspace& workspace) { workspace.panel_url = c.url; });
        // One cell for a document that was read. When the extension does not match or the
        // connection fails, the notebook stays empty and the address goes to the frame.
        EXPECT_EQ(auxiliary().cell_order().size(), c.imported ? 1U : 0U);
        EXPECT_EQ(dom().query("iframe") == nullptr, c.imported);
        // An imported document closes the resource form; a framed one keeps it.
        EXPECT_EQ(dom().query("form.panel-form") == nullptr, c.imported);
        EXPECT_EQ(frame_origins().empty(), c.imported);
        // Falling back to the frame is an expected outcome, so even the failed connection must log
        // nothing.
        EXPECT_TRUE(capture.events_of("vela_engine::view::panel").empty());
    }
}

TEST_F(AuxiliaryPanel, ShowingThePanelAgainKeepsTheNotebookAndItsEdits)
{
    open([&](Workspace& workspace) { workspace.panel_url = document("notes.md"); });
    ASSERT_EQ(auxiliary().cell_order().size(), 1U);

    // Widening the panel reads nothing again.
    dom().click(*action(5));
    page().settle();
    // Reading the document again would have added a second cell.
    EXPECT_EQ(auxiliary().cell_order().size(), 1U);

    // The user edits the notebook, hides the panel and shows it again.
    workspace().update([](Workspace& w) {
        // Makes two kinds of unsaved change, text waiting in the input area and a new cell after
        // the imported one.
        w.auxiliary.input_text = "an unsaved input";
        w.auxiliary.insert_cell(1, vela_notebook::cell::CellType::Raw);
    });
    // A copy taken before hiding, so the whole notebook can be compared later.
    auto const edited = auxiliary();
    dom().click(*action(6));
    page().settle();
    EXPECT_EQ(dom().query(".auxiliary-panel"), nullptr);
    workspace().update([](Workspace& w) { w.panel_open = true; });
    page().settle();
    ASSERT_NE(dom().query(".auxiliary-panel"), nullptr);
    EXPECT_EQ(auxiliary(), edited);
    // The panel was widened before it was hidden and comes back at its normal width.
    EXPECT_EQ(dom().query(".auxiliary-panel")->attribute("class"), "auxiliary-panel ");

    // Nor is another document read over the unsaved edits: it shows in the frame.
    workspace().update([&](Workspace& w) { w.panel_url = document("other.md"); });
    page().settle();
    EXPECT_EQ(auxiliary(), edited);
    EXPECT_NE(dom().query("iframe"), nullptr);
}

TEST_F(AuxiliaryPanel, ASecondDocumentIsReadWhenTheNotebookHasNoChanges)
{
    open([&](Workspace& workspace) { workspace.panel_url = document("second.md"); });
    ASSERT_EQ(auxiliary().cell_order().size(), 1U);
    // The Modified flag would send the next document to the frame, as the edited notebook above
    // shows. It is cleared before the address changes, in an update of its own.
    workspace().update([](Workspace& w) { w.auxiliary.clear(NotebookFlag::Modified); });
    workspace().update([&](Workspace& w) { w.panel_url = document("third.md"); });
    page().settle();
    // The second document is added after the first and does not replace it.
    EXPECT_EQ(auxiliary().cell_order().size(), 2U);
    EXPECT_EQ(dom().query("iframe"), nullptr);
}

TEST_F(AuxiliaryPanel, WideningMarksThePanelAndTheFrame)
{
    open([](Workspace& workspace) { workspace.panel_url = "https://tea.example/"; });
    dom().click(*action(5));
    page().settle();
    EXPECT_EQ(dom().query("div.auxiliary-panel")->attribute("class"), "auxiliary-panel is-expanded");
    EXPECT_EQ(dom().query("iframe")->attribute("class"), "panel-iframe is-expanded");
    EXPECT_EQ(action(5)->attribute("class"), "has-text-link");
    // The button is looked up anew after the page has settled, and a second click returns the
    // panel to its normal width.
    dom().click(*action(5));
    page().settle();
    EXPECT_EQ(dom().query("div.auxiliary-panel")->attribute("class"), "auxiliary-panel ");
}

TEST_F(AuxiliaryPanel, WithoutAResourceOnlyTheHeaderAndNotebookShow)
{
    open();
    auto* panel = dom().query("div.auxiliary-panel");
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> parts;
    for (auto const* child : panel->children) {
        // Children without a tag are not elements and are passed over, so the list holds the
        // visible parts in order.
        if (!child->tag.empty())
            parts.push_back(child->tag + "." + child->attribute("class").value_or(""));
    }
    // With no resource there is neither a form nor a frame between the header and the notebook.
    EXPECT_EQ(parts, (std::vector<std::string> { "div.panel-header", "div.notebook-container" }));
    EXPECT_EQ(dom().query("form.panel-form"), nullptr);
}

} // namespace

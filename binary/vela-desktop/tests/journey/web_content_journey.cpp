// Opening a notebook whose stored outputs point at the web, in the real window: the file's outputs carry images, a
// drawing's image and a video poster on a loopback server, and a block laid out to cover the whole window. Opened
// from the file explorer (in the dark desktop theme, then again in the light one), the page asks
// the server for nothing, the sidebar is still the sidebar where the block would lie over it, and a notice at the
// top of the notebook offers the web content; once the user chooses to load it, the images arrive.
#include "journey/support/journey.hpp"

#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/recording_server.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using vela_notebook::cell::CellType;

// A one-pixel PNG, which the server answers every request with.
constexpr unsigned char pixel_png[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
    0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
    0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05,
    0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82 };

fs::path notebook_file(Folders const& folders)
{
    return folders.home() / "Documents" / "tides.vela";
}

// The notebook as a file would bring it: outputs stored with addresses of `web`, and an output block that would lie
// over the whole window if its block let it.
std::string notebook_text(std::string const& web)
{
    vela_notebook::notebook::Notebook notebook;
    auto add = [&](CellType type, std::string source, std::string html) {
        auto const id = vela_notebook::notebook::CellId::now_v7();
        notebook.add_cell(id, vela_notebook::cell::CellInput::from_kind(type, std::move(source)));
        vela_notebook::cell::Output output;
        output.data = vela_notebook::value::Value(std::move(html));
        output.media_type = vela_notebook::media::MediaType::Document;
        notebook.set_output(id, std::move(output));
    };
    add(CellType::Markdown, "![tide](" + web + "/markdown.png)",
        "<p>Tide chart</p><img class=\"journey-image\" src=\"" + web + "/markdown.png\" width=\"40\" height=\"40\">");
    add(CellType::Typst, "#image(\"chart.png\")",
        "<svg width=\"40\" height=\"40\"><image href=\"" + web + "/typst.png\" width=\"40\" height=\"40\"/></svg>");
    add(CellType::Chat, "show the video", "<video poster=\"" + web + "/poster.png\" width=\"40\"></video>");
    add(CellType::Markdown, "a cover",
        "<div class=\"journey-cover\" style=\"position:absolute;top:-3000px;left:-3000px;width:9000px;"
        "height:9000px;z-index:2147483647;background:rgba(200,0,0,0.4)\">cover</div>"
        "<div style=\"position:fixed;inset:0;z-index:2147483647\">fixed</div>");
    return notebook.to_toml();
}

PageStep outputs_shown()
{
    return { "the file's outputs are shown", {},
        "return document.querySelectorAll('div.cell-container').length + ' cells: '"
        "  + Array.from(document.querySelectorAll('div.output-block'), (block) => block.innerText).join(' | ');",
        { "Tide chart", "cover", "fixed" } };
}

// Long enough for a page that would load its images to have asked for them.
PageStep waited()
{
    return { "the page has had time to load what it shows", "window.journeyWaitStart = Date.now(); return true;",
        "return Date.now() - window.journeyWaitStart >= 3000 ? 'waited' : 'waiting';", { "waited" } };
}

// What lies under the middle of the sidebar and under the middle of the tab bar is the window's own: the cover
// block stays in its own block.
PageStep controls_on_top()
{
    return { "the sidebar is still the sidebar", {},
        "const sidebar = document.querySelector('.sidebar-menu').getBoundingClientRect();"
        "const under = document.elementFromPoint(sidebar.left + sidebar.width / 2, sidebar.top + sidebar.height / 2);"
        "const open = document.querySelector('a[title=\"Open a file\"]').getBoundingClientRect();"
        "const on_open = document.elementFromPoint(open.left + open.width / 2, open.top + open.height / 2);"
        "return [under?.closest('.sidebar-menu') ? 'sidebar' : 'covered by ' + under?.className,"
        "  on_open?.closest('a[title=\"Open a file\"]') ? 'open button' : 'covered by ' + on_open?.className,"
        "  document.querySelector('.journey-cover') ? 'cover kept' : 'no cover'].join(', ');",
        { "sidebar", "open button", "cover kept" } };
}

PageStep notice_shown()
{
    return { "the notice offers the web content", {},
        "const notice = document.querySelector('.web-content-notice');"
        "const image = document.querySelector('img.journey-image');"
        "return (notice ? notice.innerText : 'no notice') + ' | ' + (image?.getAttribute('src') ?? 'no address');",
        { "not loaded", "Load web content", "no address" } };
}

// The file explorer lists the home's documents folder; a click on the file's row opens it.
PageStep file_opened_from_the_explorer()
{
    return { "the explorer's row of the file is clicked", {},
        "const row = Array.from(document.querySelectorAll('.file-node'))"
        "  .find((node) => node.innerText.includes('tides.vela'));"
        "if (!row) return 'rows: ' + Array.from(document.querySelectorAll('.file-node'), (n) => n.innerText).join(', "
        "');"
        "row.click();"
        "return 'clicked';",
        { "clicked" } };
}

// The focused new input would draw the view back to itself.
PageStep notice_in_view()
{
    return { "the notice is scrolled into view",
        "document.activeElement?.blur();"
        "document.querySelector('.web-content-notice').scrollIntoView({ block: 'start' });"
        "return true;",
        "const box = document.querySelector('.web-content-notice').getBoundingClientRect();"
        "return box.top >= 0 && box.bottom <= window.innerHeight ? 'in view' : 'at ' + box.top;",
        { "in view" } };
}

std::vector<Step> open_steps(fs::path const& screenshots)
{
    return { page_ready(), file_opened_from_the_explorer(), outputs_shown(), notice_shown(), controls_on_top(),
        waited(), notice_in_view(), settled(), screenshot(screenshots / "web_content_notice_dark.png") };
}

std::vector<Step> load_steps(fs::path const& screenshots)
{
    return { page_ready(), file_opened_from_the_explorer(), outputs_shown(), notice_shown(), controls_on_top(),
        waited(), notice_in_view(), settled(), screenshot(screenshots / "web_content_notice_light.png"),
        PageStep { "the notice's button is clicked", "document.querySelector('.web-content-notice button').click();",
            "const image = document.querySelector('img.journey-image');"
            "const loaded = image && image.complete && image.naturalWidth > 0;"
            "return (document.querySelector('.web-content-notice') ? 'notice' : 'no notice') + ', '"
            "  + (loaded ? 'image loaded' : 'image waiting');",
            { "no notice", "image loaded" } },
        controls_on_top(), settled(), screenshot(screenshots / "web_content_loaded_light.png") };
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    if (phase == "open")
        return open_steps(screenshots);
    return load_steps(screenshots);
}

std::vector<std::string> paths_of(test_support::RecordingServer const& server)
{
    std::vector<std::string> paths;
    for (auto const& request : server.requests())
        paths.push_back(request.path);
    return paths;
}

TEST(WebContentJourney, OpeningAFileFetchesNothingUntilTheUserLoadsItsWebContent)
{
    test_support::RecordingServer server([](test_support::RecordedRequest const&, httplib::Response& response) {
        response.set_content(std::string(reinterpret_cast<char const*>(pixel_png), sizeof pixel_png), "image/png");
    });
    ASSERT_GT(server.port(), 0);
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    write_text(notebook_file(folders), notebook_text(server.endpoint()));

    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("open", folders);
    EXPECT_EQ(paths_of(server), std::vector<std::string>()) << "opening the file asked the web for nothing";

    // A second start in the other theme opens the file again: still nothing until the user's word.
    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("load", folders);
    auto const paths = paths_of(server);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/markdown.png"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/typst.png"), paths.end());
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}

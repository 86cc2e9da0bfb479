// A user opens the side panel, types the address of a web page (a loopback server's) and sees the page in the
// panel's frame: the frame fills the panel's width and most of its height, the panel takes a share of the window of
// its own whatever it shows, and its widen control makes it wider and back.
#include "journey/support/journey.hpp"

#include <gtest/gtest.h>
#include <test_support/recording_server.hpp>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

// The panel's width as a percentage of the window's, and whether the frame fills the panel's width and at least half
// of its height.
constexpr std::string_view panel_geometry
    = "const panel = document.querySelector('div.auxiliary-panel');"
      "if (!panel) return 'no panel';"
      "const box = panel.getBoundingClientRect();"
      "const frame = panel.querySelector('iframe');"
      "const share = Math.round(100 * box.width / window.innerWidth);"
      "if (!frame) return 'share ' + share + '; no frame';"
      "const inner = frame.getBoundingClientRect();"
      "const fills = Math.abs(inner.width - panel.clientWidth) <= 2 && inner.height >= box.height / 2;"
      "return 'share ' + share + '; frame ' + (fills ? 'fills the panel' : inner.width + 'x' + inner.height);";

std::string share_between(int low, int high)
{
    return "const share = Math.round(100 * document.querySelector('div.auxiliary-panel').getBoundingClientRect().width"
           "  / window.innerWidth);"
           "return share >= "
        + std::to_string(low) + " && share <= " + std::to_string(high) + " ? 'in range' : 'share ' + share;";
}

std::vector<Step> panel_steps(fs::path const& screenshots, std::string const& theme, std::string const& address)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "the sidebar opens the side panel",
        "document.querySelector('div.sidebar-menu a[title=\"Open the auxiliary panel\"]').click(); return true;",
        std::string(panel_geometry), { "share ", "no frame" } });
    // Without a page the panel has its width all the same.
    steps.emplace_back(
        PageStep { "the empty panel takes its share of the window", {}, share_between(30, 45), { "in range" } });
    steps.emplace_back(PageStep { "the panel's globe opens the address form",
        "document.querySelector('.panel-action a[title=\"Show a web page or document\"]').click(); return true;",
        "return document.querySelector('form.panel-form input[name=resource]') ? 'form' : 'no form';", { "form" } });
    steps.emplace_back(PageStep { "the user types the address and presses Enter",
        "const form = document.querySelector('form.panel-form');"
        "const input = form.querySelector('input[name=resource]');"
        "input.value = "
            + js_string(address)
            + ";"
              "input.dispatchEvent(new Event('input', { bubbles: true }));"
              "form.requestSubmit();"
              "return true;",
        std::string(panel_geometry), { "frame fills the panel" } });
    steps.emplace_back(PageStep { "the frame shows the typed address", {},
        "return document.querySelector('div.auxiliary-panel iframe')?.getAttribute('src') ?? 'no frame';",
        { address } });
    steps.emplace_back(
        PageStep { "the panel keeps its share with the page in it", {}, share_between(30, 45), { "in range" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("panel_page_" + theme + ".png")));
    steps.emplace_back(PageStep { "the widen control widens the panel",
        "document.querySelector('.panel-action a[title=\"Widen the panel\"]').click(); return true;",
        share_between(50, 62), { "in range" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("panel_wide_" + theme + ".png")));
    steps.emplace_back(PageStep { "the narrow control gives the panel its share back",
        "document.querySelector('.panel-action a[title=\"Narrow the panel\"]').click(); return true;",
        share_between(30, 45), { "in range" } });
    return steps;
}

// The test hands the page's address to its phases in their environment.
constexpr char const* address_variable = "JOURNEY_PAGE_ADDRESS";

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    char const* address = std::getenv(address_variable);
    return panel_steps(screenshots, std::string(phase), address ? address : "");
}

TEST(PanelJourney, ATypedWebAddressLoadsInThePanelsFrame)
{
    test_support::RecordingServer site([](test_support::RecordedRequest const&, httplib::Response& response) {
        response.set_content("<!doctype html><title>Tea garden</title><body style=\"background:#d8f0d0\">"
                             "<h1>Tea garden</h1><p>Open every day from nine.</p></body>",
            "text/html; charset=utf-8");
    });
    ASSERT_GT(site.port(), 0);
    auto const address = site.endpoint() + "/garden.html";

    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        auto const before = site.requests().size();
        expect_phase_passes(theme, folders, { std::string(address_variable) + "=" + address });

        // The web view itself asked for the page (the frame), not only the panel's look for a notebook document.
        auto const requests = site.requests();
        auto const from_frame = std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
            [](test_support::RecordedRequest const& request) {
                return request.path == "/garden.html"
                    && request.header("User-Agent").find("AppleWebKit") != std::string::npos;
            });
        EXPECT_GE(from_frame, 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}

// The window at 150% zoom with the settings panel open, as a user with a large display setting sees it: the
// dashboard's statistics tables keep every word whole (they scroll instead), the delete-old-history dialog's number
// boxes show their whole default values, and the account card shows a name even when the account has none. With the
// dialog open over the wide tables, nothing of the page behind it shows through: neither its scroll areas nor their
// scrollbars, which the window would otherwise draw over the dialog, even when those areas scroll.
#include "journey/support/journey.hpp"

#include <platform/webview/image.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

// The texts of the statistics tables' cells whose lines outnumber their words: a word broken across lines.
constexpr std::string_view broken_words
    = "const cells = Array.from(document.querySelectorAll('.compact-table th, .compact-table td'));"
      "if (cells.length === 0) return 'no tables';"
      "const broken = cells.filter((cell) => {"
      "  const words = cell.innerText.trim().split(/\\s+/).filter((word) => word.length > 0).length;"
      "  const range = document.createRange();"
      "  range.selectNodeContents(cell);"
      "  const tops = new Set(Array.from(range.getClientRects()).filter((box) => box.width > 0)"
      "    .map((box) => Math.round(box.top)));"
      "  return tops.size > Math.max(words, 1);"
      "}).map((cell) => cell.innerText.trim());"
      "return cells.length + ' cells; broken: ' + (broken.join(' | ') || 'none');";

// The scroll areas of the page behind the open dialog's card that reach under it and have something to scroll.
constexpr std::string_view areas_behind
    = "const card = document.querySelector('.modal.is-active .modal-card');"
      "const box = card.getBoundingClientRect();"
      "const areas = Array.from(document.querySelectorAll("
      "  '.table-container, .notebook-container, .system-settings, .file-explorer, .output-block'))"
      "  .filter((area) => !card.contains(area)"
      "    && (area.scrollWidth > area.clientWidth || area.scrollHeight > area.clientHeight))"
      "  .filter((area) => { const r = area.getBoundingClientRect();"
      "    return r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top; });";

// The areas behind the dialog do not scroll while it is open, and at each point where one of them would draw its
// scrollbar under the card (its bottom and right edges), the card is what lies on top.
PageStep areas_behind_held()
{
    return { "the scroll areas behind the dialog hold still under it", {},
        std::string(areas_behind)
            + "if (areas.length === 0) return 'no scroll area under the dialog';"
              "const scrolling = areas.filter((area) => {"
              "  const style = getComputedStyle(area); return /auto|scroll/.test(style.overflowX + style.overflowY); "
              "});"
              "const edges = [];"
              "for (const area of areas) {"
              "  const r = area.getBoundingClientRect();"
              "  const x = (Math.max(r.left, box.left) + Math.min(r.right, box.right)) / 2;"
              "  const y = (Math.max(r.top, box.top) + Math.min(r.bottom, box.bottom)) / 2;"
              "  if (r.bottom - 2 > box.top && r.bottom - 2 < box.bottom) edges.push([x, r.bottom - 2]);"
              "  if (r.right - 2 > box.left && r.right - 2 < box.right) edges.push([r.right - 2, y]);"
              "}"
              "if (edges.length === 0) return 'no scrollbar edge under the dialog';"
              "const uncovered = edges.filter(([x, y]) => !card.contains(document.elementFromPoint(x, y)));"
              "return areas.length + ' areas under the dialog, ' + scrolling.length + ' scrolling; '"
              "  + edges.length + ' scrollbar edges, ' + uncovered.length + ' not covered by the card';",
        { " areas under the dialog, 0 scrolling; ", " scrollbar edges, 0 not covered by the card" } };
}

// A picture of the open dialog's card, in the window's pixels.
struct CardPicture {
    platform::webview::RgbaImage image;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Takes the picture of the card into `picture` (when it is empty) or compares the card with it (otherwise): done
// when every pixel of the card is as it was.
HostStep card_picture(std::shared_ptr<CardPicture> picture, std::string name)
{
    return { std::move(name), [picture](platform::webview::DesktopHost& host, HostDone done) {
                std::string const where
                    = "document.activeElement?.blur();"
                      "const box = document.querySelector('.modal.is-active .modal-card').getBoundingClientRect();"
                      "return [box.left, box.top, box.right, box.bottom, window.innerWidth].join(' ');";
                host.evaluate_javascript(where, [&host, picture, done](platform::reactive::PageAnswer answer) {
                    double box[5] {};
                    if (!answer.ok
                        || std::sscanf(answer.value.c_str(), "\"%lf %lf %lf %lf %lf\"", &box[0], &box[1], &box[2],
                               &box[3], &box[4])
                            != 5)
                        return done(false, "no card: " + answer.value + answer.error);
                    host.snapshot([picture, done, box](platform::webview::Result<platform::webview::RgbaImage> image) {
                        if (image.is_error())
                            return done(false, image.error().message);
                        // The page's pixels per window pixel: the zoom.
                        double const scale = image.value().width / box[4];
                        int const left = static_cast<int>(box[0] * scale) + 1;
                        int const top = static_cast<int>(box[1] * scale) + 1;
                        int const right
                            = std::min(static_cast<int>(box[2] * scale) - 1, static_cast<int>(image.value().width));
                        int const bottom
                            = std::min(static_cast<int>(box[3] * scale) - 1, static_cast<int>(image.value().height));
                        if (picture->image.pixels.empty()) {
                            *picture = { image.release_value(), left, top, right, bottom };
                            return done(true, {});
                        }
                        if (left != picture->left || top != picture->top || right != picture->right
                            || bottom != picture->bottom)
                            return done(false, "the card moved");
                        auto const& now = image.value();
                        int changed = 0;
                        for (int y = top; y < bottom; ++y) {
                            for (int x = left; x < right; ++x) {
                                auto const at
                                    = (static_cast<std::size_t>(y) * now.width + static_cast<std::size_t>(x)) * 4;
                                for (std::size_t channel = 0; channel < 3; ++channel) {
                                    if (std::abs(now.pixels[at + channel] - picture->image.pixels[at + channel]) > 8) {
                                        ++changed;
                                        break;
                                    }
                                }
                            }
                        }
                        done(changed == 0,
                            std::to_string(changed) + " of " + std::to_string((right - left) * (bottom - top))
                                + " pixels of the card changed");
                    });
                });
            } };
}

std::vector<Step> layout_steps(fs::path const& screenshots, std::string const& theme)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "the page is drawn at 150%", {},
        "return 'zoom ' + Math.round(100 * window.outerWidth / window.innerWidth);", { "zoom 150" } });
    steps.emplace_back(PageStep { "the settings panel opens",
        "document.querySelector('div.sidebar-controls a[title=\"Settings\"]').click(); return true;",
        "return document.querySelector('.system-settings') ? 'open' : 'closed';", { "open" } });
    steps.emplace_back(PageStep { "the user center shows the dashboard beside the settings",
        "document.querySelector('div.sidebar-menu a[title=\"User center\"]').click(); return true;",
        std::string(broken_words), { "cells; broken: none" } });
    steps.emplace_back(PageStep { "the account card shows a name", {},
        "const name = document.querySelector('.account-dashboard .is-uppercase');"
        "return name && name.innerText.trim().length > 0 ? 'named ' + name.innerText.trim() : 'no name';",
        { "named " } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("layout_dashboard_" + theme + ".png")));
    steps.emplace_back(PageStep { "the delete-old-history dialog opens",
        "const entry = Array.from(document.querySelectorAll('.system-settings a, .system-settings span'))"
        "  .find((element) => element.innerText.trim() === 'Delete old history');"
        "entry.click();"
        "return true;",
        "const boxes = Array.from(document.querySelectorAll('form.system-form input[type=number]'));"
        "if (boxes.length === 0) return 'no dialog';"
        "return boxes.map((box) => box.value + (box.scrollWidth <= box.clientWidth ? ' fits' : ' cut')).join(', ');",
        { "6 fits, 6 fits" } });
    steps.emplace_back(areas_behind_held());
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("layout_delete_history_" + theme + ".png")));
    // The areas behind the dialog scroll (as a wheel over the page would try): the card stays as it was, pixel for
    // pixel, where a scrollbar drawn over it would move and show.
    auto const picture = std::make_shared<CardPicture>();
    steps.emplace_back(card_picture(picture, "a picture of the dialog"));
    steps.emplace_back(PageStep { "the areas behind the dialog scroll to their ends",
        std::string(areas_behind)
            + "for (const area of areas) { area.scrollLeft = area.scrollWidth; area.scrollTop = area.scrollHeight; }"
              "return true;",
        std::string(areas_behind)
            + "const moved = areas.filter((area) => area.scrollLeft > 0 || area.scrollTop > 0).length;"
              "return moved > 0 ? moved + ' of ' + areas.length + ' areas moved' : 'none moved';",
        { " areas moved" } });
    steps.emplace_back(card_picture(picture, "the dialog looks the same after the areas behind it scrolled"));
    steps.emplace_back(screenshot(screenshots / ("layout_delete_history_scrolled_" + theme + ".png")));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    return layout_steps(screenshots, std::string(phase));
}

TEST(LayoutJourney, TheDashboardAndSettingsHoldAt150PercentInBothThemes)
{
    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        write_text(folders.project() / "data" / "app.ini", "[Webview]\r\nzoom=1.5\r\n");
        expect_phase_passes(theme, folders);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}

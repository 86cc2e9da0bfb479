#include "support/layout_host.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/active_notebook.hpp>
#include <vela_engine/view/notebook/block/output_block.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/media/media_type.hpp>

#include <tarn_core/state/variables.hpp>

#include <platform/reactive/fake_page.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::notebook {
namespace {

    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::CellId;
    using vela_notebook::workspace::Workspace;

    // A notebook of `count` Markdown cells, each run once (so each shows its output), under the active notebook view.
    struct MarkdownNotebook {
        explicit MarkdownNotebook(std::size_t count)
        {
            host.emplace(component(ActiveNotebook), [&](view::layout::LayoutSeed& seed) {
                for (std::size_t index = 0; index < count; ++index) {
                    auto const id = CellId::now_v7();
                    seed.workspace.active_notebook().add_cell(
                        id, CellInput::from_kind(CellType::Markdown, "# cell " + std::to_string(index)));
                    ids.push_back(id);
                }
            });
            workspace().update([&](Workspace& open) { open.active_notebook().execute_all_cells(host->evaluations()); });
            // The cells past the first screen come in on the next turns of the loop.
            host->page().advance(std::chrono::seconds(1));
        }

        Signal<Workspace> const& workspace() { return host->contexts().workspace; }
        std::uint64_t renders() { return host->page().runtime().statistics().renders; }
        std::string html() { return host->page().render_to_html(); }

        std::optional<LayoutHost> host;
        std::vector<CellId> ids;
    };

    // What one change cost the view: components rendered and outputs rendered and sanitised.
    struct Cost {
        std::uint64_t renders = 0;
        std::uint64_t sanitised = 0;

        bool operator==(Cost const&) const = default;
    };

    template<typename Change> Cost cost_of(MarkdownNotebook& fixture, Change change)
    {
        auto const renders = fixture.renders();
        auto const sanitised = block::sanitised_output_count();
        change();
        fixture.host->page().settle();
        return Cost { fixture.renders() - renders, block::sanitised_output_count() - sanitised };
    }

    // A keystroke in a Markdown cell's editor renders that cell's output again, and nothing of any other cell: the
    // same components render whether the notebook has three cells or forty.
    TEST(CellRendering, AKeystrokeRendersOnlyItsOwnCell)
    {
        std::vector<Cost> costs;
        for (std::size_t const count : { 3U, 40U }) {
            MarkdownNotebook fixture(count);
            auto const last = fixture.ids.back();
            // A run folds a Markdown cell onto its output: unfolded, with its editor open.
            fixture.workspace().update([&](Workspace& open) {
                open.active_notebook().set_cell_flag(last, CellFlag::Folded, false);
                open.active_notebook().set_cell_flag(last, CellFlag::Editing, true);
            });
            fixture.host->page().settle();
            auto textareas = fixture.host->page().page().query_all("textarea");
            ASSERT_EQ(textareas.size(), 2U) << "the last cell's editor and the new-input area";

            auto const cost
                = cost_of(fixture, [&] { fixture.host->page().page().type_text(*textareas.front(), "# typed"); });
            EXPECT_EQ(cost.sanitised, 1U) << count << " cells: only the edited cell's output is sanitised";
            costs.push_back(cost);

            auto const html = fixture.html();
            EXPECT_NE(html.find("typed</h1>"), std::string::npos);
            EXPECT_NE(html.find("cell 0</h1>"), std::string::npos) << "the other cells keep their outputs";
            EXPECT_EQ(html.find("cell " + std::to_string(count - 1) + "</h1>"), std::string::npos);
        }
        EXPECT_EQ(costs.front(), costs.back());
        EXPECT_GT(costs.front().renders, 0U);
    }

    // A result arriving for one cell (here a run in place) renders that cell's views alone.
    TEST(CellRendering, AResultForOneCellLeavesTheOthersUntouched)
    {
        std::vector<Cost> costs;
        for (std::size_t const count : { 3U, 40U }) {
            MarkdownNotebook fixture(count);
            auto const first = fixture.ids.front();
            auto const cost = cost_of(fixture, [&] {
                fixture.workspace().update([&](Workspace& open) {
                    auto& notebook = open.active_notebook();
                    notebook.set_cell_input(first, CellInput::from_kind(CellType::Markdown, "# again").input);
                    notebook.execute_cell(first, fixture.host->evaluations());
                });
            });
            EXPECT_EQ(cost.sanitised, 1U) << count << " cells";
            costs.push_back(cost);
            EXPECT_NE(fixture.html().find("again</h1>"), std::string::npos);
        }
        EXPECT_EQ(costs.front(), costs.back());
    }

    // A result run on a worker and applied by the evaluation service's drain, as the window applies it, renders its
    // own cell's views alone: the others are neither rendered nor sanitised again, at three cells as at forty.
    TEST(CellRendering, AResultDrainedForOneCellLeavesTheOthersUntouched)
    {
        std::vector<Cost> costs;
        for (std::size_t const count : { 3U, 40U }) {
            MarkdownNotebook fixture(count);
            auto const first = fixture.ids.front();
            // A formula renders away from the UI thread.
            fixture.workspace().update([&](Workspace& open) {
                auto& notebook = open.active_notebook();
                notebook.set_cell_input(first, CellInput::from_kind(CellType::Markdown, "# drained $x^2$").input);
                notebook.execute_cell(first, fixture.host->evaluations());
            });
            fixture.host->page().settle();
            auto& evaluations = fixture.host->evaluations();
            for (int wait = 0; wait < 100 && !evaluations.wait_for_results(std::chrono::milliseconds(100)); ++wait) { }
            std::vector<CellId> applied;
            auto const cost = cost_of(fixture, [&] {
                fixture.workspace().update([&](Workspace& open) { applied = open.drain_cell_messages(evaluations); });
            });
            ASSERT_EQ(applied, std::vector<CellId> { first }) << count << " cells";
            EXPECT_EQ(cost.sanitised, 1U) << count << " cells: only the drained cell's output is sanitised";
            EXPECT_GT(cost.renders, 0U);
            costs.push_back(cost);
            auto const html = fixture.html();
            EXPECT_NE(html.find("<math"), std::string::npos) << "the formula shows";
            EXPECT_NE(html.find("cell 1</h1>"), std::string::npos) << "the other cells keep their outputs";
        }
        EXPECT_EQ(costs.front(), costs.back());
    }

    // Writes that change no cell (the new-input text, the panel) render nothing; a new cell sanitises no output
    // of the cells above it.
    TEST(CellRendering, WritesBesideTheCellsRenderNoCell)
    {
        MarkdownNotebook fixture(5);
        auto const before = fixture.html();
        auto const idle = cost_of(fixture, [&] {
            fixture.workspace().update([](Workspace& open) {
                open.active_notebook().input_text = "draft";
                open.panel_url = "https://example.org/";
            });
        });
        EXPECT_EQ(idle, Cost {});
        EXPECT_EQ(fixture.html(), before);

        auto const appended = cost_of(fixture, [&] {
            fixture.workspace().update([&](Workspace& open) {
                open.active_notebook().add_cell(CellId::now_v7(), CellInput::from_kind(CellType::Markdown, "# new"));
            });
        });
        EXPECT_EQ(appended.sanitised, 0U) << "no output above it is rendered again";
        EXPECT_EQ(fixture.host->page().page().query_all("div.cell-container").size(), 7U)
            << "six cells and the new-input area";
    }

    std::string without_spans(std::string const& html)
    {
        static std::regex const span("</?span[^>]*>");
        return std::regex_replace(html, span, "");
    }

    std::string first_output(MarkdownNotebook& fixture)
    {
        auto const blocks = fixture.host->page().page().query_all("div.output-block");
        return blocks.empty() ? std::string() : blocks.front()->inner_html.value_or("");
    }

    // Gives the first cell an output with plain fenced code that no other test colours (the colours' cache is the
    // process's), as an output kept from a run in the other theme or an answer's code shows before its colours, with
    // both workers held so that its colours can only come once the test lets them.
    std::string show_fenced_code(MarkdownNotebook& fixture, std::string_view language, std::string_view code)
    {
        static int counter = 0;
        auto const source = fmt::format("# Code\n\n```{}\n{} -- {}\n```\n", language, code, ++counter);
        auto html = vela_notebook::markdown::markdown_to_html(
            source, vela_notebook::markdown::HtmlTrust::Trusted, vela_notebook::markdown::CodeColours::Plain);
        EXPECT_FALSE(html.is_error());
        vela_notebook::cell::Output output;
        output.media_type = vela_notebook::media::MediaType::detect(html.value());
        output.data = vela_notebook::value::Value(html.release_value());
        vela_engine::testing::WorkerGate gate(fixture.host->page(), 2);
        fixture.workspace().update(
            [&](Workspace& open) { open.active_notebook().set_output(fixture.ids.front(), std::move(output)); });
        fixture.host->page().settle();
        auto plain = first_output(fixture);
        gate.open();
        return plain;
    }

    // The window reads the settings store on the UI thread, as the application does, so a switch of the theme
    // reaches the colours made after it.
    struct ThemedNotebook : MarkdownNotebook {
        ThemedNotebook()
            : MarkdownNotebook(3)
            , window_settings(host->settings_store().lookup(tarn_core::state::process_variables()))
            , in_window(window_settings)
        {
        }

        void switch_to(tarn_ui::ThemeMode mode)
        {
            auto const& contexts = host->contexts();
            layout::switch_theme(contexts.app_init, host->settings_store(), contexts.theme_mode, mode);
            host->page().settle();
        }

        tarn_core::state::VariableLookup window_settings;
        vela_notebook::cell::RunSettingsScope in_window;
    };

    // An output's plain code blocks show at once as their text in the same elements, then coloured by a worker: the
    // UI thread highlights nothing and sanitises the output once.
    TEST(OutputColours, ShowPlainCodeFirstAndColoursFromAWorker)
    {
        struct Case {
            std::string_view language;
            std::string_view code;
        };
        Case const cases[] = {
            { "sql", "select total from t where a < 1 and b > 2" },
            { "js", "let value = a < 1 && b;" },
        };
        ThemedNotebook fixture;
        fixture.switch_to(tarn_ui::ThemeMode::Light);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.language));
            auto const on_this_thread = highlighted_source_count();
            auto const sanitised = block::sanitised_output_count();
            auto const plain = show_fenced_code(fixture, c.language, c.code);
            EXPECT_NE(plain.find("<code class=\"language-" + std::string(c.language)), std::string::npos) << plain;
            EXPECT_EQ(plain.find("<span"), std::string::npos) << plain;

            vela_engine::testing::drain_workers(fixture.host->page());
            auto const coloured = first_output(fixture);
            EXPECT_NE(coloured.find("<span style=\""), std::string::npos) << coloured;
            EXPECT_EQ(without_spans(coloured), plain) << "the colours take no more room than the plain text";
            EXPECT_EQ(highlighted_source_count(), on_this_thread) << "highlighted on the UI thread";
            EXPECT_EQ(block::sanitised_output_count(), sanitised + 1);
        }

        // A write beside the cells and a change of another cell render the coloured output neither again nor plain.
        auto const shown = first_output(fixture);
        auto const beside = cost_of(fixture,
            [&] { fixture.workspace().update([](Workspace& open) { open.active_notebook().input_text = "draft"; }); });
        EXPECT_EQ(beside, Cost {});
        auto const other = cost_of(fixture, [&] {
            fixture.workspace().update([&](Workspace& open) {
                auto& notebook = open.active_notebook();
                notebook.set_cell_input(fixture.ids.back(), CellInput::from_kind(CellType::Markdown, "# other").input);
                notebook.execute_cell(fixture.ids.back(), fixture.host->evaluations());
            });
        });
        EXPECT_EQ(other.sanitised, 1U) << "only the other cell's output";
        vela_engine::testing::drain_workers(fixture.host->page());
        EXPECT_EQ(first_output(fixture), shown);
    }

    TEST(OutputColours, FollowASwitchOfTheTheme)
    {
        ThemedNotebook fixture;
        fixture.switch_to(tarn_ui::ThemeMode::Light);
        auto const plain = show_fenced_code(fixture, "sql", "select themed from t where a < 1");
        vela_engine::testing::drain_workers(fixture.host->page());
        auto const light = first_output(fixture);
        ASSERT_NE(light.find("<span style=\""), std::string::npos) << light;

        auto const on_this_thread = highlighted_source_count();
        auto const sanitised = block::sanitised_output_count();
        {
            vela_engine::testing::WorkerGate gate(fixture.host->page(), 2);
            fixture.switch_to(tarn_ui::ThemeMode::Dark);
            EXPECT_EQ(first_output(fixture), light) << "the light colours stay until the dark ones are back";
            gate.open();
        }
        vela_engine::testing::drain_workers(fixture.host->page());
        auto const dark = first_output(fixture);
        EXPECT_NE(dark, light);
        EXPECT_EQ(without_spans(dark), plain);
        EXPECT_EQ(highlighted_source_count(), on_this_thread) << "highlighted on the UI thread";
        EXPECT_EQ(block::sanitised_output_count(), sanitised) << "a theme is no change of the output";

        // Back to light with the workers held: its colours are still cached.
        vela_engine::testing::WorkerGate held(fixture.host->page(), 2);
        fixture.switch_to(tarn_ui::ThemeMode::Light);
        EXPECT_EQ(first_output(fixture), light);
    }

    // The rows of the notebook in the page, in order: each cell painted (its item) or a placeholder row of a run,
    // with the height the placeholder keeps; then whether the new-input area follows them. A far run names its
    // first cell and its rows' heights: its other rows are the cells that follow that one in `order`, and a row
    // the order does not have is named as the page names it, "first#index".
    struct PageRows {
        std::vector<std::string> keys;
        std::vector<bool> painted;
        std::map<std::string, std::string> heights;
        bool new_input = false;
    };

    PageRows page_rows(reactive::FakePage& page, std::vector<CellId> const& order)
    {
        PageRows rows;
        auto* cells = page.query("div.notebook-cells");
        if (!cells)
            return rows;
        for (auto* child : cells->children) {
            auto const key = child->attribute("data-view-key");
            if (key) {
                rows.keys.push_back(*key);
                rows.painted.push_back(true);
                continue;
            }
            if (child->attribute("class") == "cell-placeholders") {
                // A row without a height of its own takes the estimate its element's style gives.
                constexpr std::string_view estimate_mark = "--vela-placeholder-height:";
                auto const style = child->attribute("style").value_or("");
                auto const estimate_at = style.find(estimate_mark);
                auto const estimate = estimate_at == std::string::npos
                    ? std::string("none")
                    : style.substr(estimate_at + estimate_mark.size(),
                        style.find("px", estimate_at) - estimate_at - estimate_mark.size());
                auto const markup = child->inner_html.value_or("");
                constexpr std::string_view key_mark = "data-view-key=\"";
                constexpr std::string_view height_mark = "style=\"height:";
                for (auto at = markup.find(key_mark); at != std::string::npos; at = markup.find(key_mark, at)) {
                    at += key_mark.size();
                    auto const key_text = markup.substr(at, markup.find('"', at) - at);
                    auto const row_end = markup.find("</div>", at);
                    auto const height_at = markup.find(height_mark, at);
                    rows.keys.push_back(key_text);
                    rows.painted.push_back(false);
                    rows.heights[key_text] = height_at < row_end ? markup.substr(height_at + height_mark.size(),
                                                 markup.find("px", height_at) - height_at - height_mark.size())
                                                                 : estimate;
                }
                continue;
            }
            auto const run = child->attribute("data-view-run");
            if (!run) {
                rows.new_input = rows.new_input || child->attribute("class") == "cell-container";
                continue;
            }
            // "first height count*height ...", adding up to the run's own height.
            std::istringstream entries(*run);
            std::string first;
            entries >> first;
            auto const first_id = CellId::parse(first);
            auto const start
                = first_id.is_error() ? order.end() : std::find(order.begin(), order.end(), first_id.value());
            double total = 0;
            std::size_t index = 0;
            for (std::string entry; entries >> entry;) {
                auto const star = entry.find('*');
                auto const count = star == std::string::npos ? 1 : std::stoul(entry.substr(0, star));
                auto const height_text = star == std::string::npos ? entry : entry.substr(star + 1);
                for (std::size_t row = 0; row < count; ++row, ++index) {
                    auto const named = start != order.end() && index < static_cast<std::size_t>(order.end() - start);
                    auto const key_text = named ? start[static_cast<std::ptrdiff_t>(index)].to_string()
                                                : first + "#" + std::to_string(index);
                    rows.keys.push_back(key_text);
                    rows.painted.push_back(false);
                    rows.heights[key_text] = height_text;
                    total += std::stod(height_text);
                }
            }
            EXPECT_EQ(child->attribute("style").value_or(""), fmt::format("height:{:.0f}px", total))
                << "a run is as tall as its rows";
        }
        return rows;
    }

    // How the page names the cell at a position: by its id, or, within a far run, by its place after the run's
    // first cell.
    using Naming = std::function<std::string(std::size_t)>;

    Naming by_place_after(std::vector<CellId> const& ids, std::size_t run_first)
    {
        return [&ids, run_first](std::size_t position) {
            return position <= run_first ? ids[position].to_string()
                                         : ids[run_first].to_string() + "#" + std::to_string(position - run_first);
        };
    }

    // A report of the page's view: the cells from `first` to `last` stand in and around it, each with its height.
    // `at_top`: the position of the cell at the view's top edge and how far into it the edge stands, when the page
    // names it.
    std::string view_report(double top, std::vector<CellId> const& ids, std::size_t first, std::size_t last,
        std::map<std::size_t, int> const& heights = {},
        std::optional<std::pair<std::size_t, int>> at_top = std::nullopt, Naming const& naming = {})
    {
        auto const name = [&](std::size_t position) { return naming ? naming(position) : ids[position].to_string(); };
        std::string sizes;
        for (std::size_t position = first; position <= last; ++position) {
            auto const height = heights.find(position);
            sizes += (sizes.empty() ? "" : ",") + std::string("[\"") + name(position) + "\","
                + std::to_string(height != heights.end() ? height->second : 80) + "]";
        }
        return "{\"top\":" + std::to_string(top) + ",\"height\":800,\"scroll_height\":20000,\"first\":\"" + name(first)
            + "\",\"last\":\"" + name(last) + "\",\"sizes\":[" + sizes + "]"
            + (at_top ? ",\"top_key\":\"" + name(at_top->first) + "\",\"top_offset\":" + std::to_string(at_top->second)
                      : std::string())
            + "}";
    }

    // A report whose every key is `key`, as a page that names no cell of the notebook would send.
    std::string view_report_naming(std::string const& key)
    {
        return "{\"top\":500,\"height\":800,\"scroll_height\":20000,\"first\":\"" + key + "\",\"last\":\"" + key
            + "\",\"sizes\":[[\"" + key + "\",80]],\"top_key\":\"" + key + "\",\"top_offset\":0}";
    }

    struct LargeNotebook {
        explicit LargeNotebook(std::size_t count)
            : fixture(0)
        {
            ids = open(count);
        }

        std::vector<CellId> open(std::size_t count)
        {
            vela_notebook::notebook::Notebook large;
            std::vector<CellId> opened;
            for (std::size_t index = 0; index < count; ++index) {
                opened.push_back(CellId::now_v7());
                large.add_cell(
                    opened.back(), CellInput::from_kind(CellType::Markdown, "# cell " + std::to_string(index)));
            }
            fixture.workspace().update([&](Workspace& open) {
                open.add_notebook(std::move(large));
                open.active_notebook().execute_all_cells(fixture.host->evaluations());
            });
            fixture.host->page().settle();
            return opened;
        }

        PageRows rows() { return page_rows(fixture.host->page().page(), shown_order()); }
        std::vector<CellId> shown_order() { return fixture.workspace().peek().active_notebook().cell_order(); }
        std::vector<std::string> keys(std::vector<CellId> const& of)
        {
            std::vector<std::string> texts;
            for (auto const& id : of)
                texts.push_back(id.to_string());
            return texts;
        }
        void report(std::string const& data)
        {
            auto* cells = fixture.host->page().page().query("div.notebook-cells");
            ASSERT_NE(cells, nullptr);
            fixture.host->page().page().fire(*cells, "viewport", data);
            fixture.host->page().settle();
        }
        bool painted(std::size_t position)
        {
            auto const current = rows();
            return position < current.painted.size() && current.painted[position];
        }

        MarkdownNotebook fixture;
        std::vector<CellId> ids;
    };

    // A large notebook paints its first screen and stands every other cell in as an empty row, so that every cell
    // is in the page in its order; the rows painted follow the view the page reports, and a cell that leaves them
    // keeps the height it had when painted (a cell never painted takes the mean of those measured).
    TEST(CellRendering, CellsAwayFromTheViewArePlaceholdersThatKeepTheirHeight)
    {
        LargeNotebook large(300);
        auto rows = large.rows();
        EXPECT_EQ(rows.keys, large.keys(large.ids)) << "every cell is in the page, in order";
        EXPECT_TRUE(rows.new_input);
        auto const painted = std::count(rows.painted.begin(), rows.painted.end(), true);
        EXPECT_GT(painted, 5);
        EXPECT_LT(painted, 60) << "only the first screen is painted";
        EXPECT_TRUE(rows.painted.front());
        EXPECT_FALSE(rows.painted.back());
        EXPECT_EQ(
            large.fixture.host->page().page().query_all("div.output-block").size(), static_cast<std::size_t>(painted))
            << "only painted cells have blocks";
        // Beside the painted cells, the others stand in as rows; each hundred cells away from them is one element.
        auto const placeholder_elements
            = [&] { return large.fixture.host->page().page().query_all("div.cell-placeholder").size(); };
        EXPECT_EQ(placeholder_elements(), 2U);

        // The page measured the first cells: 3 is tall, the others 80 pixels.
        large.report(view_report(0, large.ids, 0, 9, { { 3, 400 } }));
        // Then it scrolled far down.
        large.report(view_report(15000, large.ids, 150, 160));
        rows = large.rows();
        EXPECT_EQ(rows.keys, large.keys(large.ids));
        for (std::size_t position : { 148U, 150U, 155U, 160U, 162U })
            EXPECT_TRUE(rows.painted[position]) << position;
        for (std::size_t position : { 0U, 3U, 100U, 140U, 170U, 299U })
            EXPECT_FALSE(rows.painted[position]) << position;
        EXPECT_EQ(rows.heights[large.ids[3].to_string()], "400") << "the height it had when painted";
        EXPECT_EQ(rows.heights[large.ids[0].to_string()], "80");
        EXPECT_EQ(rows.heights[large.ids[100].to_string()], "112") << "never painted: the mean of the measured";
        EXPECT_EQ(placeholder_elements(), 2U) << "the first and the last hundred";
        EXPECT_NE(large.fixture.html().find("cell 155</h1>"), std::string::npos);
        EXPECT_EQ(large.fixture.html().find("cell 3</h1>"), std::string::npos);

        // At the end: the last cell is painted, the new-input area after it.
        large.report(view_report(19000, large.ids, 290, 299));
        rows = large.rows();
        EXPECT_TRUE(rows.painted.back());
        EXPECT_FALSE(rows.painted[150]);
        EXPECT_TRUE(rows.new_input);
        EXPECT_NE(large.fixture.html().find("cell 299</h1>"), std::string::npos);
    }

    // Cells growing where the user looks (their outputs came) leave the placeholders away from the view as they
    // were while the view stands, unless the mean of the measured cells moves far from their height; a view that
    // scrolled gives them the mean as it is.
    TEST(CellRendering, PlaceholdersKeepTheirEstimateWhileTheViewStandsAndTheMeanHolds)
    {
        using AtTop = std::optional<std::pair<std::size_t, int>>;
        struct Case {
            std::string_view name;
            double top;
            int grown;
            std::string_view estimate;
            // The cell at the top edge of the view in the two reports, when the page names it.
            AtTop at_top_before;
            AtTop at_top_after;
        };
        Case const cases[] = {
            { "the view stands, the cells a quarter taller", 0, 100, "80", std::nullopt, std::nullopt },
            { "the view stands, the cells twice as tall", 0, 160, "152", std::nullopt, std::nullopt },
            { "the view stands, the cells a quarter shorter", 0, 60, "80", std::nullopt, std::nullopt },
            { "the view scrolled, the cells a quarter taller", 40, 100, "98", std::nullopt, std::nullopt },
            // Cells above the view grew and the page kept the cell at the top where the user saw it: the scroll
            // offset moved by what grew, the view among the cells did not.
            { "the page kept the top cell in place, the cells a quarter taller", 40, 100, "80", AtTop { { 2, 10 } },
                AtTop { { 2, 10 } } },
            { "the view scrolled into the next cell", 40, 100, "98", AtTop { { 2, 10 } }, AtTop { { 3, 10 } } },
            { "the view scrolled within the top cell", 0, 100, "98", AtTop { { 2, 10 } }, AtTop { { 2, 50 } } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            LargeNotebook large(300);
            large.report(view_report(0, large.ids, 0, 9, {}, c.at_top_before));
            auto const far = [&] {
                auto runs = large.fixture.host->page().page().query_all("div.cell-placeholder");
                return runs.empty() ? std::optional<std::string>() : runs.back()->attribute("data-view-run");
            };
            auto const before = far();
            ASSERT_TRUE(before);
            ASSERT_EQ(large.rows().heights[large.ids[200].to_string()], "80");

            // The cells measured again at their new height, one fewer of them in the view; the tenth keeps its 80.
            std::map<std::size_t, int> heights;
            for (std::size_t position = 0; position <= 8; ++position)
                heights[position] = c.grown;
            large.report(view_report(c.top, large.ids, 0, 8, heights, c.at_top_after));
            auto rows = large.rows();
            EXPECT_EQ(rows.heights[large.ids[200].to_string()], c.estimate);
            EXPECT_EQ(rows.heights[large.ids[299].to_string()], c.estimate);
            EXPECT_EQ(far() == before, c.estimate == "80") << "the far run is sent again only when its rows change";
            EXPECT_TRUE(rows.painted[4]);
        }
    }

    // Far runs cost the page a few operations and bytes each, whatever the number of their cells: opening a
    // notebook, and the page's first report, which moves the estimate of the cells never painted from the default
    // to the measured mean and so changes every far run. A notebook ten times as large adds only far runs.
    TEST(CellRendering, FarRunsCostTheOpenAndTheEstimatesChangeAFewOperationsEach)
    {
        struct Cost {
            std::size_t operations = 0;
            std::size_t bytes = 0;
        };
        struct Costs {
            Cost open;
            Cost estimate;
            std::size_t far_runs = 0;
        };
        auto const costs_of = [](std::size_t count) {
            LargeNotebook large(1);
            auto& page = large.fixture.host->page().page();
            auto const since = [&page](Cost const& before) {
                return Cost { page.operation_count() - before.operations, page.batch_bytes() - before.bytes };
            };
            Costs costs;
            Cost const before_open { page.operation_count(), page.batch_bytes() };
            auto const ids = large.open(count);
            costs.open = since(before_open);
            EXPECT_EQ(large.rows().keys, large.keys(ids)) << "every cell is in the page, in order";
            EXPECT_EQ(large.rows().heights[ids.back().to_string()], "120");

            Cost const before_report { page.operation_count(), page.batch_bytes() };
            large.report(view_report(0, ids, 0, 9));
            costs.estimate = since(before_report);
            EXPECT_EQ(large.rows().heights[ids.back().to_string()], "80") << "the far runs took the mean";
            costs.far_runs = page.query_all("div.cell-placeholder").size();
            return costs;
        };
        auto const small = costs_of(300);
        auto const large = costs_of(3000);
        EXPECT_EQ(small.far_runs, 2U);
        ASSERT_EQ(large.far_runs, 29U);
        auto const more_runs = large.far_runs - small.far_runs;
        // A row per cell would cost a few bytes for each of the 2,700 cells more, its height alone, and an operation
        // each as rows of their own.
        EXPECT_LE(large.open.operations - small.open.operations, 3 * more_runs);
        EXPECT_LE(large.open.bytes - small.open.bytes, 300 * more_runs);
        EXPECT_LE(large.estimate.operations - small.estimate.operations, 3 * more_runs);
        EXPECT_LE(large.estimate.bytes - small.estimate.bytes, 250 * more_runs);
    }

    // A change of the estimate restyles the placeholders and leaves their rows' markup as it was: the rows of cells
    // never painted beside the painted ones take it from their element, and a far run is one height and a count.
    TEST(CellRendering, TheEstimatesChangeRestylesThePlaceholdersWithoutWritingTheirRowsAgain)
    {
        LargeNotebook large(300);
        large.report(view_report(0, large.ids, 0, 9));
        large.report(view_report(4000, large.ids, 40, 49));
        auto& page = large.fixture.host->page().page();
        auto const rows_before = page.query_all("div.cell-placeholders");
        ASSERT_FALSE(rows_before.empty());
        auto* before_view = rows_before.front();
        auto const markup = before_view->inner_html;
        ASSERT_EQ(large.rows().heights[large.ids[20].to_string()], "80");

        // The view moved a little and its cells measured twice as tall: the estimate takes the mean of the measured.
        std::map<std::size_t, int> heights;
        for (std::size_t position = 40; position <= 48; ++position)
            heights[position] = 160;
        large.report(view_report(4040, large.ids, 40, 48, heights));
        auto rows = large.rows();
        EXPECT_EQ(rows.heights[large.ids[20].to_string()], "118") << "a row of a cell never painted";
        EXPECT_EQ(rows.heights[large.ids[5].to_string()], "80") << "a row of a cell measured";
        EXPECT_EQ(rows.heights[large.ids[250].to_string()], "118") << "a far run's";
        auto const rows_after = page.query_all("div.cell-placeholders");
        ASSERT_FALSE(rows_after.empty());
        EXPECT_EQ(rows_after.front(), before_view) << "the same element";
        EXPECT_EQ(rows_after.front()->inner_html, markup) << "its rows' markup as it was";
    }

    // The page knows the cells of a far run by their places after its first cell: a view that lands within the run
    // names them so, and the cells it names are painted; the cell at the view's top is the same cell whether the
    // page names it by its place or, once painted, by its id. A name that places no cell of the notebook changes
    // nothing.
    TEST(CellRendering, AViewWithinAFarRunNamesItsCellsByTheirPlaceInTheRun)
    {
        LargeNotebook large(300);
        large.report(view_report(0, large.ids, 0, 9));
        auto const runs = large.fixture.host->page().page().query_all("div.cell-placeholder");
        ASSERT_EQ(runs.size(), 2U);
        EXPECT_EQ(runs.back()->attribute("data-view-run"), large.ids[200].to_string() + " 100*80")
            << "one height and a count for the cells never painted";
        auto const by_place = by_place_after(large.ids, 200);

        large.report(view_report(16000, large.ids, 250, 260, {}, std::pair<std::size_t, int> { 252, 10 }, by_place));
        for (std::size_t position : { 248U, 250U, 255U, 260U, 262U })
            EXPECT_TRUE(large.painted(position)) << position;
        for (std::size_t position : { 0U, 200U, 247U, 263U })
            EXPECT_FALSE(large.painted(position)) << position;
        EXPECT_NE(large.fixture.html().find("cell 255</h1>"), std::string::npos);

        // The painted cells a quarter taller, the view standing at the same cell: the far runs keep their height.
        auto const far_runs = [&] {
            std::vector<std::string> texts;
            for (auto* run : large.fixture.host->page().page().query_all("div.cell-placeholder"))
                texts.push_back(run->attribute("data-view-run").value_or(""));
            return texts;
        };
        auto const before = far_runs();
        std::map<std::size_t, int> grown;
        for (std::size_t position = 248; position <= 262; ++position)
            grown[position] = 100;
        large.report(view_report(16040, large.ids, 248, 262, grown, std::pair<std::size_t, int> { 252, 10 }));
        EXPECT_EQ(far_runs(), before) << "the view did not move among the cells";
        EXPECT_EQ(large.rows().heights[large.ids[299].to_string()], "80");

        auto const painted_before = large.rows().painted;
        std::string const first = large.ids[200].to_string();
        std::string const names[] = {
            first + "#100", // past the notebook's last cell
            first + "#",
            first + "#x1",
            first + "#-1",
            "#5",
            CellId::now_v7().to_string() + "#1", // no cell of the notebook
            "",
        };
        for (auto const& name : names) {
            SCOPED_TRACE(name);
            large.report(view_report_naming(name));
            EXPECT_EQ(large.rows().painted, painted_before);
        }
        EXPECT_TRUE(large.fixture.host->page().page().errors().empty());
    }

    // Each notebook keeps its own view: another tab starts at its first screen, and coming back paints the cells
    // where the notebook was left, with the placeholders as they were, and asks the page to scroll back there.
    TEST(CellRendering, EachTabKeepsWhereItsViewWas)
    {
        LargeNotebook large(200);
        large.report(view_report(0, large.ids, 0, 9));
        std::pair<std::size_t, int> const at_top { 125, 0 };
        large.report(view_report(12345, large.ids, 120, 130, {}, at_top));
        ASSERT_TRUE(large.painted(125));
        // Its cells grew where the view stands: the placeholders keep their estimate.
        std::map<std::size_t, int> grown;
        for (std::size_t position = 120; position <= 130; ++position)
            grown[position] = 100;
        large.report(view_report(12345, large.ids, 120, 130, grown, at_top));
        ASSERT_EQ(large.rows().heights[large.ids[10].to_string()], "80");

        auto const other = large.open(50);
        auto rows = large.rows();
        EXPECT_EQ(rows.keys, large.keys(other));
        EXPECT_TRUE(rows.painted.front());
        auto* cells = large.fixture.host->page().page().query("div.notebook-cells");
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells->attribute("data-view-top"), std::nullopt) << "a notebook never shown starts at the top";
        // The other notebook's view moves and takes the mean for its own placeholders.
        large.report(view_report(0, other, 0, 9));

        large.fixture.workspace().update([](Workspace& open) { open.set_active(1); });
        large.fixture.host->page().settle();
        rows = large.rows();
        EXPECT_EQ(rows.keys, large.keys(large.ids));
        EXPECT_TRUE(large.painted(125));
        EXPECT_FALSE(large.painted(0));
        EXPECT_EQ(rows.heights[large.ids[10].to_string()], "80") << "the placeholders above the view as they were";
        cells = large.fixture.host->page().page().query("div.notebook-cells");
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells->attribute("data-view-top"), "12345");
    }

    // A cell that is not painted still folds, runs and opens its editor: the model holds its state, and the item
    // shows it once painted; an editor opened away from the view paints its cell there and takes the focus.
    TEST(CellRendering, AnUnpaintedCellFoldsRunsAndTakesTheFocus)
    {
        LargeNotebook large(200);
        auto const far = large.ids[180];
        ASSERT_FALSE(large.painted(180));
        large.fixture.workspace().update([&](Workspace& open) {
            auto& notebook = open.active_notebook();
            notebook.set_cell_flag(far, CellFlag::Folded, false);
            notebook.execute_cell(far, large.fixture.host->evaluations());
        });
        large.fixture.host->page().settle();
        EXPECT_FALSE(large.painted(180)) << "a run or a fold paints nothing away from the view";

        large.report(view_report(17000, large.ids, 175, 185));
        ASSERT_TRUE(large.painted(180));
        auto const html = large.fixture.html();
        EXPECT_NE(html.find("cell 180</h1>"), std::string::npos) << "the output of the run";
        auto const item = html.find(far.to_string());
        ASSERT_NE(item, std::string::npos);
        EXPECT_NE(html.find("output-container", item), std::string::npos) << "unfolded: its output row shows";

        auto const editing = large.ids[20];
        large.fixture.workspace().update(
            [&](Workspace& open) { open.active_notebook().set_cell_flag(editing, CellFlag::Editing, true); });
        large.fixture.host->page().settle();
        EXPECT_TRUE(large.painted(20)) << "an open editor paints its cell wherever the view is";
        auto* focused = large.fixture.host->page().page().focused();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->tag, "textarea");
        large.report(view_report(0, large.ids, 0, 10));
        EXPECT_TRUE(large.painted(20)) << "and keeps it painted while it is open";
        EXPECT_FALSE(large.painted(180));
    }

} // namespace
} // namespace vela_engine::view::notebook

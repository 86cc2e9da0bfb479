// The execution history of a chat cell lists the records of its earlier runs as cards, in both desktop themes: a
// notebook file with the cell is opened, its menu's "Execution history" chosen, and each card's input ends up
// highlighted by the kind it was run as (SQL, JavaScript, Markdown, Typst, an RSS schema whose key stays masked), and
// so does the code block in the chat answer; the colours are made off the UI thread while the card first shows the
// plain text. Typst sources take the theme's keyword and string colours and bold text stays as legible as the text
// around it, in the notebook and in the cards. The search page lists the chat record as a card with the question in
// the highlighter's block, and the dashboard's project and task cards mark their folder and files as they are.
#include "journey/support/journey.hpp"
#include "support/file_text.hpp"

#include <vela_engine/model/project.hpp>
#include <vela_engine/model/record.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/service/session.hpp>
#include <vela_engine/service/user.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using platform::webview::DesktopHost;
using vela_engine::testing::file_text;

constexpr std::string_view schema_key = "journey-feed-key-0123";

// A record of an earlier run: its kind, its source, a part of the source that names the card on the page, and its
// answer (Markdown).
struct StoredRun {
    std::string kind;
    std::string source;
    std::string marker;
    std::string answer;
};

std::vector<StoredRun> stored_runs()
{
    return {
        { "sql", "SELECT name, points FROM scores\nWHERE points > 10\nORDER BY points DESC", "FROM scores",
            "| name | points |\n|---|---|\n| Ada | 42 |" },
        { "javascript", "const squares = [1, 2, 3, 4].map((n) => n * n);\nsquares.join(' + ')", "squares.join",
            "1 + 4 + 9 + 16" },
        { "markdown", "## Energy\n\nMass and *energy* are **one**.", "Energy", "Mass and energy are one." },
        { "typst", "= Quarterly report\n#let rate = \"6 %\"\nThe rate is #rate.", "Quarterly report", "A page." },
        { "schema",
            "schema = \"rss\"\nurl = \"https://news.example/feed.xml\"\napi_key = \"" + std::string(schema_key) + "\"",
            "news.example", "Three new entries." },
        { "chat", "chat: At what temperature is green tea steeped?", "green tea",
            "At about **80** degrees, as the shop's table says:\n\n```sql\nSELECT tea, degrees FROM steeping WHERE tea "
            "= 'green'\n```" },
    };
}

fs::path notebook_file(Folders const& folders)
{
    return folders.work() / "tea.vela";
}

// The notebook file of one chat cell, a Typst cell and a Markdown cell whose output has bold text, and the chat
// cell's id beside it (the child reads it there).
constexpr std::string_view brew_answer = "Count them:\n\n```sql\nSELECT count(*) FROM brews\n```\n";

void write_notebook(Folders const& folders)
{
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    vela_notebook::notebook::Notebook notebook;
    auto const cell_id = tarn_core::uuid::Uuid::now_v7();
    notebook.add_cell(cell_id, CellInput::from_kind(CellType::Chat, "chat: At what temperature is green tea steeped?"));
    notebook.add_cell(tarn_core::uuid::Uuid::now_v7(),
        CellInput::from_kind(CellType::Typst, "= Steeping\n#let brew = \"green\"\nBrew #brew tea."));
    auto const markdown_id = tarn_core::uuid::Uuid::now_v7();
    notebook.add_cell(markdown_id, CellInput::from_kind(CellType::Markdown, "Steep it **three** minutes."));
    vela_notebook::cell::Output output;
    output.data = vela_notebook::value::Value(std::string("<p>Steep it <strong>three</strong> minutes.</p>"));
    output.media_type = vela_notebook::media::MediaType::Document;
    notebook.set_output(markdown_id, std::move(output));
    // An answer with a code block, whose output menu offers to export the code.
    auto const answered_id = tarn_core::uuid::Uuid::now_v7();
    notebook.add_cell(answered_id, CellInput::from_kind(CellType::Chat, "chat: How do I count the brews?"));
    vela_notebook::cell::Output answer;
    answer.data = vela_notebook::value::Value(
        std::string("<p>Count them:</p><pre><code>SELECT count(*) FROM brews</code></pre>"));
    answer.media_type = vela_notebook::media::MediaType::Document;
    answer.extra.insert("raw_text", vela_notebook::value::Value(std::string(brew_answer)));
    notebook.set_output(answered_id, std::move(answer));
    write_text(notebook_file(folders), notebook.to_toml());
    write_text(folders.root / "cell-id", cell_id.to_string());
}

// Stores the runs as execution records in the window's own database, as the runs themselves would have.
HostStep store_runs(Folders const& folders)
{
    return { "execution records of several kinds are stored", [folders](DesktopHost&, HostDone done) {
                auto const cell_id = tarn_core::uuid::Uuid::parse(file_text(folders.root / "cell-id"));
                if (cell_id.is_error())
                    return done(false, "no cell id beside the notebook");
                for (auto const& run : stored_runs()) {
                    auto record = vela_engine::model::record::Record::create();
                    record.cell_id = cell_id.value();
                    record.cell_type = run.kind;
                    record.source = run.source;
                    record.raw_text = run.answer;
                    record.created_at = tarn_core::datetime::DateTime::now();
                    auto stored
                        = tarn_orm::schema::insert(vela_engine::model::Tables::shared().record(), record.serialize());
                    if (stored.is_error())
                        return done(false, "fail to store a record: " + stored.error().to_string());
                }
                done(true, {});
            } };
}

// A project of the local user working in the work folder, with a task on the notebook file and one on a file that
// is gone.
HostStep store_work(Folders const& folders)
{
    return { "a project and its tasks are stored", [folders](DesktopHost&, HostDone done) {
                auto user
                    = vela_engine::service::user::ensure_local_user(vela_engine::service::session::device_identifier());
                if (user.is_error())
                    return done(false, "fail to find the local user: " + user.error().to_string());
                auto project = vela_engine::model::project::Project::create();
                project.manager_id = user.value().id;
                project.name = "Tea survey";
                project.scenario = "Learning";
                project.working_dir = folders.work().string();
                auto& tables = vela_engine::model::Tables::shared();
                if (auto stored = tarn_orm::schema::insert(tables.project(), project.serialize()); stored.is_error())
                    return done(false, "fail to store a project: " + stored.error().to_string());
                for (auto const& [name, path] : { std::pair { "Brew log", notebook_file(folders) },
                         std::pair { "Lost notes", folders.work() / "gone.vela" } }) {
                    auto task = vela_engine::model::task::Task::create();
                    task.manager_id = user.value().id;
                    task.project_id = project.id;
                    task.name = name;
                    task.file_path = path.string();
                    task.description = "Log each **brew**:\n\n```sql\nSELECT kind, minutes FROM brews\n```";
                    if (auto stored = tarn_orm::schema::insert(tables.task(), task.serialize()); stored.is_error())
                        return done(false, "fail to store a task: " + stored.error().to_string());
                }
                done(true, {});
            } };
}

// For each stored run, in order: its card and how the card's input shows: "coloured" (spans of inline colours),
// "classed" (Typst's spans of class names) or "plain".
PageStep cards_highlighted(std::string_view list, std::vector<StoredRun> const& runs)
{
    std::string markers = "[";
    PageStep step { "every card's input in " + std::string(list) + " ends up highlighted", {}, {}, {} };
    for (auto const& run : runs) {
        markers += js_string(run.marker) + ",";
        step.expected.push_back(run.marker + (run.kind == "typst" ? ": classed" : ": coloured"));
    }
    markers += "]";
    step.until = "const cards = Array.from(document.querySelectorAll(" + js_string(list)
        + " + ' .cell-record'));"
          "return "
        + markers
        + ".map((marker) => {"
          "  const card = cards.find((card) => card.querySelector('.input-block')?.innerText.includes(marker));"
          "  if (!card) return marker + ': no card';"
          "  const block = card.querySelector('.input-block');"
          "  if (block.querySelector('pre span[style*=\"color\"]')) return marker + ': coloured';"
          "  if (block.querySelector('pre span[class^=\"typ-\"]')) return marker + ': classed';"
          "  return marker + ': plain';"
          "}).join('; ');";
    return step;
}

// The computed colours of the first Typst keyword and string inside the elements `within` selects, as
// "keyword <rgb>, string <rgb>".
std::string typst_colours_script(std::string_view within)
{
    return "const blocks = Array.from(document.querySelectorAll(" + js_string(within)
        + "));"
          "const key = blocks.map((block) => block.querySelector('.typ-key')).find(Boolean);"
          "const string = blocks.map((block) => block.querySelector('.typ-str')).find(Boolean);"
          "if (!key || !string) return 'no Typst spans';"
          "return 'keyword ' + getComputedStyle(key).color + ', string ' + getComputedStyle(string).color;";
}

// The Typst keyword and string colours each theme gives, as the other languages' keywords and strings show.
std::string typst_colours(std::string_view theme)
{
    return theme == "dark" ? "keyword rgb(180, 142, 173), string rgb(163, 190, 140)"
                           : "keyword rgb(167, 29, 93), string rgb(24, 54, 145)";
}

// Whether the first `strong` element whose text is `bold` inside `within` is at least as legible as the text around
// it and at least 4.5:1 against the background it is drawn on; else both contrast ratios.
std::string bold_contrast_script(std::string_view within, std::string_view bold)
{
    return "const strong = Array.from(document.querySelectorAll(" + js_string(within)
        + " + ' strong')).find((each) => each.textContent.trim() === " + js_string(bold)
        + ");"
          "if (!strong) return 'no bold text';"
          "const rgb = (text) => text.match(/[0-9.]+/g).map(Number);"
          "const luminance = (text) => {"
          "  const [r, g, b] = rgb(text).map((value) => value / 255)"
          "    .map((c) => c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4));"
          "  return 0.2126 * r + 0.7152 * g + 0.0722 * b;"
          "};"
          "const background = (element) => {"
          "  for (let at = element; at; at = at.parentElement) {"
          "    const colour = getComputedStyle(at).backgroundColor;"
          "    if (colour && rgb(colour).length === 3 || rgb(colour)[3] > 0) return colour;"
          "  }"
          "  return 'rgb(255, 255, 255)';"
          "};"
          "const ratio = (element) => {"
          "  const [a, b] = [luminance(getComputedStyle(element).color), luminance(background(element))];"
          "  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);"
          "};"
          "const bold = ratio(strong), body = ratio(strong.parentElement);"
          "return bold >= 4.5 && bold >= body - 0.01 ? 'legible'"
          "  : 'bold ' + bold.toFixed(2) + ':1 against body ' + body.toFixed(2) + ':1';";
}

PageStep key_masked()
{
    return { "the schema's key shows nowhere on the page", {},
        "return document.body.innerHTML.includes(" + js_string(schema_key) + ") ? 'the key shows' : 'masked';",
        { "masked" } };
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    std::string const theme(phase);
    std::vector<Step> steps { page_ready() };
    // The second start finds the records of the first in the same database.
    if (phase == "light") {
        steps.emplace_back(store_runs(folders));
        steps.emplace_back(store_work(folders));
    }
    steps.emplace_back(PageStep { "the sidebar's open button is clicked", {},
        "const button = document.querySelector('[title=\"Open a file\"]');"
        "if (!button) return 'no open button';"
        "button.click(); return 'clicked';",
        { "clicked" } });
    steps.emplace_back(answer_file_dialog(notebook_file(folders)));
    steps.emplace_back(PageStep { "the notebook's Typst source takes the theme's keyword and string colours", {},
        typst_colours_script("div.cell-container .input-block"), { typst_colours(theme) } });
    steps.emplace_back(PageStep { "bold text in the notebook's Markdown output is as legible as the text around it", {},
        bold_contrast_script("div.cell-container .output-block", "three"), { "legible" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_notebook_" + theme + ".png")));
    steps.emplace_back(PageStep { "the chat cell's menu offers its execution history", {},
        "const cell = Array.from(document.querySelectorAll('div.cell-container'))"
        "  .find((each) => each.innerText.includes('green tea'));"
        "if (!cell) return 'no cell';"
        "const trigger = cell.querySelector('.cell-action .dropdown');"
        "if (trigger) trigger.dispatchEvent(new MouseEvent('mouseenter'));"
        "const item = Array.from(cell.querySelectorAll('.cell-action .dropdown-item'))"
        "  .find((each) => each.textContent.trim() === 'Execution history');"
        "if (!item) return 'no entry';"
        "item.click(); return 'chosen';",
        { "chosen" } });
    steps.emplace_back(PageStep { "the history lists every record of the cell", {},
        "return document.querySelectorAll('.modal .cell-record').length + ' cards';",
        { std::to_string(stored_runs().size()) + " cards" } });
    // A chat input is plain text: it has nothing to colour.
    std::vector<StoredRun> coloured;
    for (auto const& run : stored_runs()) {
        if (run.kind != "chat")
            coloured.push_back(run);
    }
    steps.emplace_back(cards_highlighted(".modal", coloured));
    steps.emplace_back(PageStep { "the code block of the chat card's answer ends up coloured", {},
        "const code = Array.from(document.querySelectorAll('.modal .cell-record .output-block pre code'))"
        "  .find((each) => each.innerText.includes('steeping'));"
        "if (!code) return 'no code block';"
        "return code.querySelector('span[style*=\"color\"]') ? 'coloured' : 'plain';",
        { "coloured" } });
    steps.emplace_back(PageStep { "the Typst card's source takes the theme's keyword and string colours", {},
        typst_colours_script(".modal .cell-record .input-block"), { typst_colours(theme) } });
    steps.emplace_back(PageStep { "bold text in the chat card's answer is as legible as the text around it", {},
        bold_contrast_script(".modal .cell-record .output-block", "80"), { "legible" } });
    steps.emplace_back(key_masked());
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_" + theme + ".png")));
    steps.emplace_back(PageStep { "the last cards are scrolled into view",
        "document.querySelector('.modal .cell-record:last-child')?.scrollIntoView({ block: 'end' });"
        "return true;",
        {}, {} });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_" + theme + "_end.png")));

    // The search page lists the chat records.
    steps.emplace_back(PageStep { "the history closes",
        "document.querySelector('.modal .delete, .modal button.delete')?.click(); return true;",
        "return document.querySelector('.modal .cell-record') ? 'open' : 'closed';", { "closed" } });
    steps.emplace_back(PageStep { "the search page lists the chat record",
        "document.querySelector('div.sidebar-menu a[title=\"Search\"]').click(); return true;",
        "return document.querySelectorAll('.search-entries .cell-record').length + ' cards';", { "1 cards" } });
    steps.emplace_back(PageStep { "the chat card shows its question in the highlighter's block", {},
        "const block = document.querySelector('.search-entries .cell-record .input-block pre');"
        "return block ? block.innerText : 'no block';",
        { "At what temperature is green tea steeped?" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_search_" + theme + ".png")));

    // The dashboard's cards end up marking their file or folder as it is, looked up off the UI thread: the project's
    // folder as a link, the open notebook's task as the open file, the other task's file as missing.
    steps.emplace_back(PageStep { "the dashboard marks each card's file or folder",
        "document.querySelector('div.sidebar-menu a[title=\"User center\"]').click(); return true;",
        "return Array.from(document.querySelectorAll('div.simple-card')).map((card) => {"
        "  const marker = card.querySelector('.simple-card-action .mr-1');"
        "  return marker ? marker.tagName.toLowerCase() + ' ' + marker.className : 'no marker';"
        "}).sort().join('; ');",
        { "a has-text-current mr-1; span has-text-danger mr-1; span has-text-link mr-1" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_dashboard_" + theme + ".png")));

    // A task's details show its description rendered and its code coloured, both made by workers.
    steps.emplace_back(PageStep { "the task's details show its description with its code coloured",
        "const card = Array.from(document.querySelectorAll('div.simple-card'))"
        "  .find((each) => each.textContent.includes('Brew log'));"
        "card?.querySelector('a[title=\"View the task\"]')?.click();"
        "return true;",
        "const content = document.querySelector('.modal.is-active div.content');"
        "if (!content) return 'no details';"
        "if (content.getAttribute('aria-busy') === 'true') return 'rendering';"
        "const bold = content.querySelector('strong')?.textContent;"
        "const coloured = content.querySelector('pre span[style*=\"color\"]') ? 'coloured' : 'plain';"
        "return bold + ', ' + coloured;",
        { "brew, coloured" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_details_" + theme + ".png")));
    steps.emplace_back(PageStep { "the task's details close",
        "document.querySelector('.modal.is-active .delete, .modal.is-active button.delete')?.click(); return true;",
        "return document.querySelector('.modal.is-active div.content') ? 'open' : 'closed';", { "closed" } });

    // The answer's output menu offers its code's export, which a worker writes beside the notebook.
    auto const answer_block = std::string("const block = Array.from(document.querySelectorAll("
                                          "'div.cell-container div.output-block'))"
                                          "  .find((each) => each.textContent.includes('Count them'));");
    steps.emplace_back(PageStep { "the answer's output menu offers to export its code",
        "document.querySelector('li.notebook-tab a')?.click(); return true;",
        answer_block
            + "if (!block) return 'no answer';"
              "const menu = document.querySelector('div.output-action');"
              "if (!menu) {"
              "  block.scrollIntoView({ block: 'center' });"
              "  const box = block.getBoundingClientRect();"
              "  block.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,"
              "    clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));"
              "  return 'closed';"
              "}"
              "const entries = Array.from(menu.querySelectorAll('.dropdown-item'), (item) => item.textContent.trim());"
              "return entries.includes('Export the code') ? 'offered' : entries.join(' | ');",
        { "offered" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_export_menu_" + theme + ".png")));
    steps.emplace_back(PageStep { "the code is exported and the export shown",
        "Array.from(document.querySelectorAll('div.output-action .dropdown-item'))"
        "  .find((item) => item.textContent.trim() === 'Export the code')?.click();"
        "return true;",
        "return document.body.innerText.includes('.sql') ? 'shown' : 'not yet';", { "shown" } });
    steps.emplace_back(HostStep { "the exported code is beside the notebook",
        [folder = notebook_file(folders).parent_path()](DesktopHost&, HostDone done) {
            for (auto const& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().extension() == ".sql"
                    && file_text(entry.path()).find("SELECT count(*) FROM brews") != std::string::npos)
                    return done(true, {});
            }
            done(false, "no exported code beside the notebook");
        } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("record_cards_exported_" + theme + ".png")));
    return steps;
}

TEST(RecordCardsJourney, TheHistoryAndSearchCardsShowTheirInputsColouredInBothThemes)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    write_notebook(folders);
    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("light", folders);
    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("dark", folders);
    expect_light_and_dark("record_cards_light.png", "record_cards_dark.png");
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}

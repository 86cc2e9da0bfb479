// The notebook page as a user sees and works it, in the real window and in both themes: the window's title; the
// cell menu opens inside the window and the notebook column, keeps beside its trigger there while the settings panel
// opens and closes under it, and its Insert below, Lock and Delete do that; the keyboard opens the menu, walks its
// entries and closes it; the list of kinds and an output's menu near the bottom edge stay inside the window; the link
// colour setting holds in the theme; text and code keep a contrast of at least 4.5:1 (computed colours), and so do
// the glyphs of a Typst page made under either theme, shown in the other one or read back from its file; a Markdown
// rule is a faint line; the icons inside the settings' boxes keep 3:1 and the controls the window draws there take
// the theme; the dashboard's statistics tables show whole beside the explorer and the account form's labels are
// readable. Screenshots of each state are saved for both themes.
#include "journey/support/journey.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using platform::webview::DesktopHost;

// A cell written into the new input and run with Shift+Enter; done once its output holds `expected`.
PageStep run_cell(std::string const& source, std::string expected)
{
    return run_in_new_input(
        "a cell runs: " + source.substr(0, source.find('\n')), source, { std::move(expected) }, "output.innerText");
}

// Script: `inside(element, area)` names what of the element's box lies outside the window or the area's box.
constexpr std::string_view box_helpers
    = "const inside = (element, area) => {"
      "  const box = element.getBoundingClientRect();"
      "  const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };"
      "  const column = area ? area.getBoundingClientRect() : view;"
      "  const out = [];"
      "  for (const [name, limit] of [['window', view], ['column', column]]) {"
      "    if (box.left < limit.left - 0.5 || box.right > limit.right + 0.5 || box.top < limit.top - 0.5"
      "        || box.bottom > limit.bottom + 0.5)"
      "      out.push(name + ' ' + JSON.stringify([box.left, box.top, box.right, box.bottom]));"
      "  }"
      "  return out.join(', ');"
      "};";

// Script: the cell container at `index` (counted from 0) and a hover on its menu.
std::string cell_at(std::size_t index)
{
    return "const cell = document.querySelectorAll('div.cell-container')[" + std::to_string(index) + "];";
}

// As a user does, the cell is scrolled to first: the notebook paints only the cells near its view.
PageStep scroll_to_cell(std::size_t index)
{
    // A view mounted anew (after the settings panel closes) takes back its place in its first frame: the user, and
    // this step, scroll again until the cell stands in view.
    return { "cell " + std::to_string(index + 1) + " is scrolled into view and painted",
        cell_at(index) + "cell.scrollIntoView({ block: 'center' }); return true;",
        cell_at(index)
            + "if (cell.querySelector('.cell-action .dropdown')) return 'painted';"
              "const box = cell.getBoundingClientRect();"
              "if (box.bottom < 0 || box.top > window.innerHeight) cell.scrollIntoView({ block: 'center' });"
              "return 'not yet';",
        { "painted" } };
}

// Script: the pointer comes over the cell's menu, the cell scrolled into view again when the view moved meanwhile
// (outputs arriving bring the new input into view).
constexpr std::string_view hover_cell_menu = "const trigger = cell.querySelector('.cell-action .dropdown');"
                                             "if (trigger) trigger.dispatchEvent(new MouseEvent('mouseenter'));"
                                             "else cell.scrollIntoView({ block: 'center' });";

void add_open_cell_menu(std::vector<Step>& steps, std::size_t index)
{
    steps.emplace_back(scroll_to_cell(index));
    steps.emplace_back(PageStep { "the pointer comes over the menu of cell " + std::to_string(index + 1),
        cell_at(index) + std::string(hover_cell_menu) + "return true;",
        std::string(box_helpers) + cell_at(index)
            + "const entries = Array.from(cell.querySelectorAll('.cell-action .dropdown-item'));"
              "if (entries.length === 0) {"
            + std::string(hover_cell_menu)
            + "return 'closed'; }"
              "const column = document.querySelector('.main-container > .notebook-container');"
              "const outside = entries.map((entry) => inside(entry, column)).filter((text) => text !== '');"
              "return outside.length ? 'outside: ' + outside.join('; ') : 'every entry inside: '"
              "  + entries.map((entry) => entry.textContent.trim()).join(' | ');",
        { "every entry inside", "Lock", "Insert below", "Delete" } });
}

PageStep choose_entry(std::size_t index, std::string entry)
{
    return { "\"" + entry + "\" is chosen in the menu of cell " + std::to_string(index + 1), {},
        cell_at(index)
            + "const item = Array.from(cell.querySelectorAll('.cell-action .dropdown-item'))"
              "  .find((each) => each.textContent.trim() === "
            + js_string(entry)
            + ");"
              "if (!item) return 'no entry';"
              "item.click();"
              "return 'clicked';",
        { "clicked" } };
}

PageStep cell_count(std::string name, std::size_t count)
{
    return { std::move(name), {}, "return 'cells: ' + document.querySelectorAll('div.cell-container').length + ';';",
        { "cells: " + std::to_string(count) + ";" } };
}

// Answers the open message box with OK, as a user who confirms.
HostStep confirm_message()
{
    return { "the confirmation is answered with OK", [](DesktopHost&, HostDone done) {
                GList* windows = gtk_window_list_toplevels();
                GtkWidget* dialog = nullptr;
                for (GList* item = windows; item && !dialog; item = item->next) {
                    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                        dialog = GTK_WIDGET(item->data);
                }
                g_list_free(windows);
                if (!dialog)
                    return done(false, "no message box open");
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                done(true, {});
            } };
}

// Chooses the item labelled `label` in a menu of the window's menu bar, as a user does with the pointer: the page
// hears nothing of it but the command.
HostStep choose_window_menu_item(std::string label)
{
    return { "\"" + label + "\" is chosen in the window's menu", [label](DesktopHost& host, HostDone done) {
                auto const label_of = [](GtkWidget* item) {
                    char const* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
                    std::string shown = text ? text : "";
                    std::erase(shown, '_');
                    return shown;
                };
                GList* menus = gtk_container_get_children(GTK_CONTAINER(host.menu_bar()));
                GtkWidget* found = nullptr;
                for (GList* menu = menus; menu && !found; menu = menu->next) {
                    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(menu->data));
                    if (!submenu)
                        continue;
                    GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
                    for (GList* item = items; item && !found; item = item->next) {
                        if (GTK_IS_MENU_ITEM(item->data) && label_of(GTK_WIDGET(item->data)) == label)
                            found = GTK_WIDGET(item->data);
                    }
                    g_list_free(items);
                }
                g_list_free(menus);
                if (!found)
                    return done(false, "no menu item \"" + label + "\"");
                gtk_menu_item_activate(GTK_MENU_ITEM(found));
                done(true, {});
            } };
}

HostStep window_title(std::string expected)
{
    return { "the window is titled " + expected, [expected](DesktopHost& host, HostDone done) {
                char const* title = gtk_window_get_title(GTK_WINDOW(host.window()));
                std::string const shown = title ? title : "";
                done(shown == expected, "the title is \"" + shown + "\"");
            } };
}

// The keyboard: the trigger takes the focus, Enter opens the menu with its first entry focused, Down moves to the
// next, Escape closes the menu and gives the focus back to the trigger.
void add_keyboard_steps(std::vector<Step>& steps)
{
    auto const key = [](std::string_view name) {
        return "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: '" + std::string(name)
            + "', bubbles: true, cancelable: true }));";
    };
    auto const focused = std::string("const active = document.activeElement;"
                                     "return (active.classList.contains('dropdown-item') ? 'entry ' : "
                                     "  active.classList.contains('cell-dropdown') ? 'trigger ' : active.tagName + ' ')"
                                     "  + active.textContent.trim();");
    steps.emplace_back(PageStep { "the pointer leaves the menu, which closes",
        cell_at(0)
            + "cell.querySelector('.cell-action .dropdown').dispatchEvent(new MouseEvent('mouseleave'));"
              "return true;",
        cell_at(0) + "return 'entries ' + cell.querySelectorAll('.cell-action .dropdown-item').length;",
        { "entries 0" } });
    steps.emplace_back(PageStep { "Enter on the focused trigger opens the menu at its first entry",
        cell_at(0) + "cell.querySelector('.cell-dropdown').focus();" + key("Enter") + "return true;", focused,
        { "entry Lock" } });
    steps.emplace_back(
        PageStep { "Down moves to the next entry", key("ArrowDown") + "return true;", focused, { "entry Run" } });
    steps.emplace_back(
        PageStep { "Escape closes the menu and the trigger has the focus again", key("Escape") + "return true;",
            cell_at(0) + "const entries = cell.querySelectorAll('.cell-action .dropdown-item').length;"
                + "return 'entries ' + entries + '; ' + (document.activeElement.classList.contains('cell-dropdown')"
                  " ? 'trigger focused' : 'focus on ' + document.activeElement.tagName);",
            { "entries 0; trigger focused" } });
}

// Script: the sidebar's button that opens and closes the settings.
constexpr std::string_view settings_button = "document.querySelector('.sidebar-controls a[title=\"Settings\"]')";

// Script: where the first cell's open menu stands: inside the window and the notebook column, clear of the explorer,
// and beside its trigger (below or above it, one of its sides on the trigger's).
constexpr std::string_view first_menu_beside_trigger
    = "const cell = document.querySelector('div.cell-container');"
      "const content = cell.querySelector('.cell-action .dropdown-menu .dropdown-content');"
      "if (!content || content.querySelectorAll('.dropdown-item').length === 0) return 'menu closed';"
      "const box = content.getBoundingClientRect();"
      "const trigger = cell.querySelector('.cell-action .cell-dropdown').getBoundingClientRect();"
      "const explorer = document.querySelector('.aside-container').getBoundingClientRect();"
      "const near = (a, b) => Math.abs(a - b) <= 1;"
      "const where = inside(content, document.querySelector('.main-container > .notebook-container'));"
      "const problems = [];"
      "if (where) problems.push('outside: ' + where);"
      "if (box.left < explorer.right) problems.push('over the explorer, which ends at ' + explorer.right);"
      "if (!near(box.right, trigger.right) && !near(box.left, trigger.left))"
      "  problems.push('not aligned with its trigger ' + JSON.stringify([trigger.left, trigger.right]));"
      "if (box.top < trigger.bottom - 1 && box.bottom > trigger.top + 1) problems.push('over its trigger');"
      "if (box.top > trigger.bottom + 16 || box.bottom < trigger.top - 16) problems.push('away from its trigger');"
      "return problems.length ? problems.join('; ') : 'beside its trigger, inside the column ('"
      "  + Math.round(box.width) + ' px wide)';";

// The settings' controls in the theme shown, one line per kind of control: an icon inside a list or a box (the
// language, the theme, the chat service) keeps a contrast of 3:1 against that box, and the controls the
// window draws itself take the theme's colour scheme (else the dark theme draws them in the light one).
PageStep settings_controls_hold(std::string_view theme)
{
    return { "the settings' icons and controls are drawn in the " + std::string(theme) + " theme", {},
        std::string(contrast_script()) + "const theme = " + js_string(theme)
            + ";"
              "const iconRatio = (icon) => inkRatio(getComputedStyle(icon).color,"
              "  icon.parentElement.querySelector('select, input'));"
              "const inScheme = (control) => getComputedStyle(control).colorScheme === theme;"
              "const cases = ["
              "  ['icons in boxes', '.system-settings .control.has-icons-left > .icon', (icon) => iconRatio(icon) >= 3,"
              "    (icon) => iconRatio(icon).toFixed(2)],"
              "  ['check boxes', '.system-settings input[type=checkbox]', inScheme,"
              "    (control) => getComputedStyle(control).colorScheme],"
              "  ['colour wells', '.system-settings input[type=color]', inScheme,"
              "    (control) => getComputedStyle(control).colorScheme],"
              "];"
              "return cases.map(([name, selector, holds, shown]) => {"
              "  const found = Array.from(document.querySelectorAll(selector));"
              "  const bad = found.filter((element) => !holds(element));"
              "  if (found.length === 0) return name + ': none';"
              "  return name + (bad.length ? ': off ' + bad.map(shown).join(', ') : ': ' + found.length + ' hold');"
              "}).join('; ');",
        { "icons in boxes: 3 hold; check boxes: 1 hold; colour wells: 1 hold" } };
}

// The settings panel opens and closes from the sidebar while the first cell's menu is left open: the column narrows
// and widens under the menu, which keeps beside its trigger and inside the column, clear of the explorer.
template<typename Shot> void add_settings_round_trip(std::vector<Step>& steps, Shot const& shot, std::string_view theme)
{
    steps.emplace_back(PageStep { "the settings open from the sidebar while the cell menu is open",
        std::string(settings_button) + ".click(); return true;",
        std::string(box_helpers) + "if (!document.querySelector('.system-settings')) return 'no settings';"
            + "return 'settings shown; ' + (() => {" + std::string(first_menu_beside_trigger) + "})();",
        { "settings shown; beside its trigger, inside the column" } });
    steps.emplace_back(settings_controls_hold(theme));
    steps.emplace_back(shot("menu_settings_open"));
    steps.emplace_back(PageStep { "the settings close again, the cell menu still open",
        std::string(settings_button) + ".click(); return true;",
        std::string(box_helpers) + "if (document.querySelector('.system-settings')) return 'settings shown';"
            + "return 'settings closed; ' + (() => {" + std::string(first_menu_beside_trigger) + "})();",
        { "settings closed; beside its trigger, inside the column" } });
    steps.emplace_back(shot("menu_settings_closed"));
    // The notebook scrolls the cell's trigger out of view, the menu still open: the menu is not drawn apart from its
    // trigger, and shows beside it again once the cell scrolls back.
    steps.emplace_back(PageStep { "the notebook scrolls the open menu's trigger out of view",
        "const column = document.querySelector('.main-container > .notebook-container');"
        "const trigger = document.querySelector('div.cell-container .cell-action .cell-dropdown');"
        "column.scrollBy(0, trigger.getBoundingClientRect().bottom - column.getBoundingClientRect().top + 24);"
        "return true;",
        "const column = document.querySelector('.main-container > .notebook-container').getBoundingClientRect();"
        "const trigger = document.querySelector('div.cell-container .cell-action .cell-dropdown')"
        "  .getBoundingClientRect();"
        "if (trigger.bottom >= column.top) return 'trigger still in view';"
        "const menu = document.querySelector('div.cell-container .cell-action .dropdown-menu');"
        "if (!menu || menu.querySelectorAll('.dropdown-item').length === 0) return 'menu closed';"
        "const box = menu.querySelector('.dropdown-content').getBoundingClientRect();"
        "return getComputedStyle(menu).visibility === 'hidden' ? 'menu open, not drawn'"
        "  : 'menu drawn at ' + JSON.stringify([box.left, box.top, box.right, box.bottom]);",
        { "menu open, not drawn" } });
    steps.emplace_back(PageStep { "the cell scrolls back, its menu beside its trigger again",
        "document.querySelector('.main-container > .notebook-container').scrollTop = 0; return true;",
        std::string(box_helpers)
            + "const menu = document.querySelector('div.cell-container .cell-action .dropdown-menu');"
            + "if (menu && getComputedStyle(menu).visibility === 'hidden') return 'not drawn';" + "return (() => {"
            + std::string(first_menu_beside_trigger) + "})();",
        { "beside its trigger, inside the column" } });
}

PageStep link_colour_holds(std::string_view theme)
{
    return { "the link colour setting holds in the " + std::string(theme) + " theme", {},
        "const rule = Array.from(document.querySelectorAll('style'), (style) => style.textContent)"
        "  .find((text) => text.includes('--bulma-link-h'));"
        "return getComputedStyle(document.querySelector('[data-theme]')).getPropertyValue('--bulma-link-h').trim()"
        "  + (rule ? '' : ' (no rule of the setting in the page)');",
        { "340deg" } };
}

// A notebook file has been written into `folder`.
HostStep notebook_saved(fs::path folder)
{
    return { "the notebook is written into " + folder.filename().string(), [folder](DesktopHost&, HostDone done) {
                std::error_code error;
                for (auto const& entry : fs::directory_iterator(folder, error)) {
                    if (entry.is_regular_file() && entry.path().extension() == ".vela")
                        return done(true, {});
                }
                done(false, "no notebook file yet");
            } };
}

// As a user does, the Typst page is scrolled to, and the window shot once it stands in view: outputs still arriving
// bring the new input into view, so the page is scrolled to again until it stays.
HostStep typst_page_shot(fs::path path)
{
    return { "the Typst page is scrolled into view for " + path.filename().string(),
        [path](DesktopHost& host, HostDone done) {
            host.evaluate_javascript("document.activeElement?.blur();"
                                     "const page = document.querySelector('.output-block svg.typst-doc');"
                                     "if (!page) return 'no Typst page';"
                                     "const box = page.getBoundingClientRect();"
                                     "if (box.top >= 0 && box.bottom <= window.innerHeight) return 'in view';"
                                     "page.scrollIntoView({ block: 'center' });"
                                     "return 'not yet';",
                [&host, path, done](platform::reactive::PageAnswer answer) {
                    if (!answer.ok || answer.value.find("in view") == std::string::npos)
                        return done(false, answer.ok ? answer.value : answer.error);
                    screenshot(path).run(host, done);
                });
        } };
}

// The user picks the other theme in the settings while the window runs: the Typst page, made under the theme the
// window had, takes the ink of the new one.
void add_typst_in_other_theme(std::vector<Step>& steps, std::string_view theme, fs::path const& screenshot_path)
{
    std::string const choice = theme == "dark" ? "Dark" : "Light";
    steps.emplace_back(PageStep { "the settings open", std::string(settings_button) + ".click(); return true;",
        "return document.querySelector('.system-settings select[name=theme]') ? 'open' : 'closed';", { "open" } });
    steps.emplace_back(PageStep { "the " + std::string(theme) + " theme is chosen in the settings",
        "const select = document.querySelector('.system-settings select[name=theme]');"
        "select.value = "
            + js_string(choice)
            + ";"
              "select.dispatchEvent(new Event('change', { bubbles: true }));"
              "return true;",
        "return document.querySelector('[data-theme]').dataset.theme;", { std::string(theme) } });
    steps.emplace_back(PageStep { "the settings close", std::string(settings_button) + ".click(); return true;",
        "return document.querySelector('.system-settings') ? 'open' : 'closed';", { "closed" } });
    steps.emplace_back(settled());
    steps.emplace_back(typst_page_shot(screenshot_path));
    steps.emplace_back(typst_ink_holds(theme));
}

// A Markdown output's rule between paragraphs is a faint line on the page in the theme shown, as in the light one:
// there, and not a bright bar, in the dark theme too.
PageStep rule_is_faint(std::string_view theme)
{
    return { "a Markdown rule is a faint line in the " + std::string(theme) + " theme", {},
        std::string(contrast_script())
            + "const rule = document.querySelector('.output-block hr');"
              // The notebook paints only the cells near its view: the first cell's output is scrolled to until it is.
              "if (!rule) {"
              "  document.querySelector('.main-container > .notebook-container').scrollTop = 0;"
              "  return 'no rule';"
              "}"
              "const value = inkRatio(getComputedStyle(rule).backgroundColor, rule.parentElement);"
              "return (value > 1.05 && value < 2 ? 'faint' : 'glaring or unseen') + ' (' + value.toFixed(2) + ': '"
              "  + getComputedStyle(rule).backgroundColor + ' on ' + background(rule.parentElement).join(',') + ')';",
        { "faint (" } };
}

// The dashboard, beside the explorer in a window of the usual size: its statistics tables show whole, none scrolls
// (there is room below them to wrap into); the account's form labels its fields readably; and the user center's
// button leads back to the notebook.
template<typename Shot> void add_dashboard_visit(std::vector<Step>& steps, Shot const& shot)
{
    constexpr std::string_view user_center = "document.querySelector('.sidebar-menu a[title=\"User center\"]')";
    steps.emplace_back(
        PageStep { "the dashboard's statistics tables show whole", std::string(user_center) + ".click(); return true;",
            "const tables = Array.from(document.querySelectorAll('.account-dashboard .table-container'));"
            "if (tables.length === 0 || !document.querySelector('.account-dashboard .is-uppercase')) return 'loading';"
            "const cut = tables.filter((table) => table.scrollWidth > table.clientWidth + 1)"
            "  .map((table) => table.querySelector('th').textContent + ' ' + table.scrollWidth + ' in '"
            "    + table.clientWidth);"
            "return tables.length + ' tables, ' + (cut.length ? 'scrolling: ' + cut.join(', ') : 'each whole');",
            { "3 tables, each whole" } });
    steps.emplace_back(settled());
    steps.emplace_back(shot("dashboard"));
    // The account's form: its field labels are readable on the dialog in the theme shown.
    steps.emplace_back(PageStep { "the account's form labels its fields readably",
        "document.querySelector('.account-dashboard .is-pulled-right a').click(); return true;",
        std::string(contrast_script())
            + "const labels = Array.from(document.querySelectorAll('.modal.is-active label.label'));"
              "if (labels.length === 0) return 'no form';"
              "const faint = labels.filter((label) => ratio(label) < 4.5)"
              "  .map((label) => label.textContent.trim() + ' ' + ratio(label).toFixed(2));"
              "return labels.length + ' labels, ' + (faint.length ? 'too faint: ' + faint.join(', ') : 'each "
              "readable');",
        { " labels, each readable" } });
    steps.emplace_back(shot("account_form"));
    steps.emplace_back(PageStep { "the account's form closes",
        "document.querySelector('.modal.is-active .delete').click(); return true;",
        "return document.querySelector('.modal.is-active') ? 'open' : 'closed';", { "closed" } });
    steps.emplace_back(PageStep { "the user center's button leads back to the notebook",
        std::string(user_center) + ".click(); return true;",
        "return document.querySelector('.account-dashboard') ? 'dashboard'"
        "  : document.querySelector('.output-block svg.typst-doc') ? 'notebook' : 'loading';",
        { "notebook" } });
}

std::vector<Step> look_steps(
    std::string_view theme, fs::path const& screenshots, bool first_start, fs::path const& documents)
{
    auto const shot = [&](std::string_view name) {
        return screenshot(screenshots / ("page_" + std::string(theme) + "_" + std::string(name) + ".png"));
    };
    std::vector<Step> steps { page_ready(), window_title("Vela"), cell_count("the notebook starts empty", 1) };
    steps.emplace_back(run_cell("## First\n\nSome text and `code`: $x^2$\n\n---\n\nAfter the rule.", "First"));
    steps.emplace_back(run_cell("SELECT 41 + 1 AS answer", "42"));
    steps.emplace_back(
        run_cell("// the squares\nconst squares = [1, 2, 3].map((n) => n * n);\nsquares.join(' ')", "1 4 9"));
    steps.emplace_back(run_cell("## Code\n\n```js\nconst shown = \"in the output\"; // a note\n```", "shown"));
    steps.emplace_back(
        run_in_new_input("a Typst cell runs", "= A Typst page\nThe #text(weight: \"bold\")[typeset] text.",
            { "a page" }, "output.querySelector('svg.typst-doc') ? 'a page' : output.innerText"));
    // A tall output: after its run the new input below it is brought into view, where the next cell is written.
    steps.emplace_back(run_cell("SELECT range AS n FROM range(60)", "59"));
    steps.emplace_back(PageStep { "the new input is in view after a tall output", {},
        std::string(box_helpers)
            + "const containers = document.querySelectorAll('div.cell-container');"
              "const area = containers[containers.length - 1].querySelector('textarea');"
              "const where = inside(area, document.querySelector('.main-container > .notebook-container'));"
              "return where ? 'outside: ' + where : 'in view';",
        { "in view" } });
    if (first_start) {
        // Saving keeps the view where the user has it.
        steps.emplace_back(PageStep { "Ctrl+S is pressed with the view at the top",
            "document.activeElement?.blur();"
            "document.querySelector('.notebook-container').scrollTop = 0;"
            "document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true,"
            "  bubbles: true, cancelable: true }));"
            "return true;",
            {}, {} });
        steps.emplace_back(notebook_saved(documents));
        steps.emplace_back(PageStep { "the view stays at the top after the save", {},
            "window.journeySaved = window.journeySaved || performance.now();"
            "if (performance.now() - window.journeySaved < 1500) return 'waiting';"
            "return 'scrolled to ' + document.querySelector('.notebook-container').scrollTop + ';';",
            { "scrolled to 0;" } });
    }
    steps.emplace_back(PageStep { "the view is at the top",
        "document.activeElement?.blur();"
        "document.querySelector('.notebook-container').scrollTop = 0;"
        "return true;",
        {}, {} });
    steps.emplace_back(settled());
    steps.emplace_back(shot("cells"));
    steps.emplace_back(contrast_holds(theme));
    steps.emplace_back(rule_is_faint(theme));
    // The Typst page's text is readable on the page in this theme.
    steps.emplace_back(settled());
    steps.emplace_back(typst_page_shot(screenshots / ("page_" + std::string(theme) + "_typst.png")));
    steps.emplace_back(typst_ink_holds(theme));
    steps.emplace_back(PageStep { "every icon-only control of the notebook has a tooltip", {},
        "const controls = Array.from(document.querySelectorAll('.notebook-container button,"
        "  .notebook-container [role=button], .notebook-container [tabindex], .notebook-container a'))"
        "  .filter((control) => control.textContent.trim() === '' && control.querySelector('svg'));"
        "const bare = controls.filter((control) => !(control.closest('[title]')?.title || control.ariaLabel));"
        "if (controls.length === 0) return 'no icon-only control found';"
        "return bare.length ? 'no tooltip: ' + bare.map((control) => control.outerHTML.slice(0, 80)).join('; ')"
        "  : controls.length + ' controls, each with its tooltip';",
        { "controls, each with its tooltip" } });

    // The link colour of the settings holds in this theme too (set once the first start wrote the settings).
    if (!first_start)
        steps.emplace_back(link_colour_holds(theme));

    // The first cell's menu lies inside the window and the column, with the explorer shown.
    // The page settles first: outputs still arriving bring the new input into view, and the cell's menu with it
    // out of the painted cells.
    steps.emplace_back(settled());
    add_open_cell_menu(steps, 0);
    // Every icon, the open menu's too, draws its shape from the page's sprite: the symbol it uses is there, and a
    // shown icon's drawing has an area.
    steps.emplace_back(PageStep { "every icon draws its symbol", {},
        "const uses = Array.from(document.querySelectorAll('#main svg use'))"
        "  .filter((use) => !use.closest('svg.typst-doc'));" // a Typst page's glyphs are its own text, no icons
        "const bad = uses.filter((use) => {"
        "  const symbol = document.getElementById((use.getAttribute('href') || '').slice(1));"
        "  if (!symbol || symbol.tagName !== 'symbol') return true;"
        "  if (use.closest('svg').getClientRects().length === 0) return false;" // in a closed menu
        "  const box = use.getBoundingClientRect();"
        "  return !(box.width > 0 && box.height > 0);"
        "});"
        "const menu = document.querySelectorAll('.cell-action .dropdown-item svg use').length;"
        "if (uses.length === 0 || menu === 0) return 'no icons: ' + uses.length + ', in the menu: ' + menu;"
        "return bad.length ? 'not drawn: ' + bad.map((use) => use.getAttribute('href')).join(', ')"
        "  : 'every icon drawn';",
        { "every icon drawn" } });
    steps.emplace_back(shot("menu"));
    add_settings_round_trip(steps, shot, theme);
    add_keyboard_steps(steps);

    // An explorer menu (opened by hover, or here from the keyboard) lies inside the window and the explorer.
    steps.emplace_back(PageStep { "an explorer menu opened from the keyboard lies inside the explorer",
        "const trigger = document.querySelector('.file-explorer .dropdown .dropdown-trigger');"
        "trigger.focus();"
        "trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));"
        "return true;",
        std::string(box_helpers)
            + "const dropdown = document.querySelector('.file-explorer .dropdown[data-keyboard-open]');"
              "if (!dropdown) return 'closed';"
              "const entries = Array.from(dropdown.querySelectorAll('.dropdown-item'));"
              "const outside = entries.map((entry) => inside(entry, document.querySelector('.file-explorer')))"
              "  .filter((text) => text !== '');"
              "if (entries.length === 0 || outside.length) return 'outside: ' + outside.join('; ');"
              "return (entries.includes(document.activeElement) ? 'first entry focused; ' : 'focus elsewhere; ')"
              "  + entries.length + ' entries inside';",
        { "first entry focused", "entries inside" } });
    steps.emplace_back(shot("explorer_menu"));
    steps.emplace_back(PageStep { "Escape closes the explorer menu",
        "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));"
        "return true;",
        "return document.querySelector('.file-explorer .dropdown[data-keyboard-open]') ? 'open' : 'closed';",
        { "closed" } });

    // The list of kinds of the new input at the bottom stays inside the window.
    steps.emplace_back(PageStep { "the list of kinds opens inside the window",
        "const containers = document.querySelectorAll('div.cell-container');"
        "containers[containers.length - 1].scrollIntoView({ block: 'end' });"
        "containers[containers.length - 1].querySelector('.editor-status-type button').click();"
        "return true;",
        std::string(box_helpers)
            + "const list = document.querySelector('ul.editor-status-type');"
              "if (!list) return 'closed';"
              "const where = inside(list, null);"
              "return where ? 'outside: ' + where : 'inside: ' + list.innerText.replace(/\\n/g, ' ');",
        { "inside", "Markdown" } });
    steps.emplace_back(shot("kinds"));
    steps.emplace_back(PageStep { "Escape closes the list of kinds",
        "document.querySelector('ul.editor-status-type li').focus();"
        "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));"
        "return true;",
        "return document.querySelector('ul.editor-status-type button, div.editor-status-type button') ? 'closed'"
        "  : 'open';",
        { "closed" } });

    // An output's menu opened near the bottom edge flips up into the window.
    steps.emplace_back(PageStep { "an output's menu near the bottom edge opens inside the window",
        "const outputs = document.querySelectorAll('div.cell-container div.output-block');"
        "const output = outputs[outputs.length - 1];"
        "output.scrollIntoView({ block: 'end' });"
        "const box = output.getBoundingClientRect();"
        // The pointer a few pixels above the window's bottom edge: a menu opened downwards would be cut.
        "output.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,"
        "  clientX: box.left + 20, clientY: window.innerHeight - 6 }));"
        "return true;",
        std::string(box_helpers)
            + "const menu = document.querySelector('div.output-action .dropdown-content');"
              "if (!menu || menu.getClientRects().length === 0) return 'closed';"
              "const where = inside(menu, document.querySelector('.main-container > .notebook-container'));"
              "return where ? 'outside: ' + where : 'inside';",
        { "inside" } });
    steps.emplace_back(shot("output_menu"));
    // The settings open and close from the window's menu, which leaves the page's menu at the pointer open: it keeps
    // inside the column as the column narrows and widens.
    for (bool const shown : { true, false }) {
        steps.emplace_back(choose_window_menu_item("Settings"));
        steps.emplace_back(PageStep {
            std::string("the output's menu stays inside the column with the settings ") + (shown ? "open" : "closed"),
            {},
            std::string(box_helpers)
                + "const settings = document.querySelector('.system-settings') ? 'settings shown' : 'no settings';"
                  "const menu = document.querySelector('div.output-action .dropdown-content');"
                  "if (!menu || menu.getClientRects().length === 0) return settings + '; menu closed';"
                  "const where = inside(menu, document.querySelector('.main-container > .notebook-container'));"
                  "return settings + '; ' + (where ? 'outside: ' + where : 'inside');",
            { std::string(shown ? "settings shown" : "no settings") + "; inside" } });
        if (shown)
            steps.emplace_back(shot("output_menu_settings_open"));
    }
    steps.emplace_back(PageStep { "Escape closes the output's menu",
        "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));"
        "return true;",
        "return document.querySelector('div.output-action') ? 'open' : 'closed';", { "closed" } });

    if (first_start) {
        // The menu's entries act: Insert below, Lock and Delete.
        add_open_cell_menu(steps, 0);
        steps.emplace_back(choose_entry(0, "Insert below"));
        steps.emplace_back(cell_count("Insert below adds a cell after the first", 8));
        add_open_cell_menu(steps, 2);
        steps.emplace_back(choose_entry(2, "Lock"));
        steps.emplace_back(PageStep { "Lock locks the cell", {},
            cell_at(2) + "return cell.querySelector('.input-label').title;", { "locked cell" } });
        add_open_cell_menu(steps, 1);
        steps.emplace_back(choose_entry(1, "Delete"));
        steps.emplace_back(confirm_message());
        steps.emplace_back(cell_count("Delete removes the inserted cell", 7));
        steps.emplace_back(settled());
        steps.emplace_back(shot("after_actions"));
    }
    add_dashboard_visit(steps, shot);
    // Last, as the theme stays chosen until the window closes: the page made under this theme, shown in the other.
    auto const other = theme == "light" ? std::string_view("dark") : std::string_view("light");
    add_typst_in_other_theme(
        steps, other, screenshots / ("page_" + std::string(theme) + "_typst_shown_" + std::string(other) + ".png"));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase == "light-again") {
        std::vector<Step> steps { page_ready(), link_colour_holds("light"), settled() };
        steps.emplace_back(screenshot(screenshots / "page_light_link_colour.png"));
        return steps;
    }
    // The first start's notebook, saved with its outputs, comes back in a dark window: its Typst page, made under
    // the light theme and read back from the file, takes the dark theme's ink.
    if (phase == "dark-again") {
        std::vector<Step> steps { page_ready(), settled() };
        steps.emplace_back(typst_page_shot(screenshots / "page_dark_typst_from_the_file.png"));
        steps.emplace_back(typst_ink_holds("dark"));
        return steps;
    }
    return look_steps(phase, screenshots, phase == "light", folders.home() / "Documents");
}

// Sets the settings' link colour in the settings file the first start wrote.
void set_link_colour(Folders const& folders, std::string_view colour)
{
    for (auto const& entry : fs::recursive_directory_iterator(folders.root)) {
        if (entry.path().filename() != "app.ini")
            continue;
        auto text = test_support::read_file(entry.path());
        std::string line = "color_scheme=" + std::string(colour);
        auto const at = text.find("color_scheme");
        if (at != std::string::npos)
            text.replace(at, text.find('\n', at) - at, line);
        else
            text.replace(text.find("[Window]"), 8, "[Window]\n" + line);
        write_text(entry.path(), text);
        return;
    }
    ADD_FAILURE() << "no settings file under " << folders.root;
}

TEST(PageLookJourney, MenusStayInViewAndWorkByKeyboardAndColoursHoldInBothThemes)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("light", folders);
    // The settings' link colour, a pink of hue 340, for the next starts.
    set_link_colour(folders, "e91e63");
    // The dark start begins with an empty notebook as the first did: it runs over folders of its own (the first
    // start's saved notebook would come back in the same ones), with the first start's settings.
    Folders const dark_folders { temporary.path() / "dark" };
    make_project(dark_folders);
    for (auto const& entry : fs::recursive_directory_iterator(folders.root)) {
        auto const relative = entry.path().lexically_relative(folders.root);
        if (entry.path().filename() == "app.ini" && !relative.string().starts_with("dark")) {
            fs::create_directories((dark_folders.root / relative).parent_path());
            fs::copy_file(entry.path(), dark_folders.root / relative, fs::copy_options::overwrite_existing);
        }
    }
    use_color_scheme(dark_folders, "prefer-dark");
    expect_phase_passes("dark", dark_folders);
    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("light-again", folders);
    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("dark-again", folders);

    expect_light_and_dark("page_light_cells.png", "page_dark_cells.png");
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}

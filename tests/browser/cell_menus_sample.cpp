// Serves a notebook's cells with their action strips and an open input and output menu to a browser on the loopback
// interface, for browser/cell_menus.test.mjs: below the window's shared state, with Bulma's stylesheet from the
// pinned npm copy. Prints the page's address on its first line of output and runs until its standard input closes.

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/action/cell_action.hpp>
#include <vela_engine/view/notebook/action/input_action_menu.hpp>
#include <vela_engine/view/notebook/action/output_action_menu.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/resources.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/base/file.hpp>
#include <platform/webview/served_page.hpp>

#include <project_paths.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

namespace {

using namespace std::chrono_literals;
using platform::reactive::component;
using platform::reactive::Element;
using platform::reactive::Node;
using vela_engine::view::notebook::action::CellAction;
using vela_engine::view::notebook::action::CellActionProps;
using vela_notebook::cell::CellType;
using vela_notebook::notebook::CellId;
using vela_notebook::workspace::Workspace;

// Three cells: a Markdown cell that ran in 2.5 s, a chat cell with an answer holding code, a folded SQL cell still
// running.
Workspace sample_workspace()
{
    Workspace workspace;
    auto& notebook = workspace.active_notebook();
    auto const add = [&](CellType type, std::string source, std::uint8_t flags, std::chrono::nanoseconds time,
                         std::string html, std::string raw_text) {
        auto cell = vela_notebook::cell::CellInput::from_kind(type, std::move(source));
        cell.flags = flags;
        auto const id = notebook.append_cell(std::move(cell));
        vela_notebook::cell::Output output;
        output.data = vela_notebook::value::Value(std::move(html));
        output.execution_time = time;
        if (!raw_text.empty())
            output.extra.insert("raw_text", vela_notebook::value::Value(std::move(raw_text)));
        notebook.set_output(id, std::move(output));
    };
    add(CellType::Markdown, "# Results", 16, 2500ms, "<h1>Results</h1>", "");
    add(CellType::Chat, "Write a query", 16, 12s, "<p>Here it is.</p>", "Here:\n```sql\nSELECT 1;\n```\n");
    add(CellType::Sql, "SELECT 2;", 1 | 8, 0ns, "", "");
    return workspace;
}

struct PageProps {
    std::string stylesheet;
    std::filesystem::path settings_dir;
    vela_notebook::cell::EvaluationService* evaluations = nullptr;
    bool operator==(PageProps const&) const = default;
};

Node Page(platform::reactive::Scope& scope, PageProps const& props)
{
    scope.provide_context(vela_engine::view::layout::Evaluations { props.evaluations });
    auto contexts = vela_engine::view::layout::provide_layout_contexts(scope, [&] {
        vela_engine::extension::init::SystemDefaults defaults;
        defaults.data_dir = props.settings_dir;
        defaults.project_dir = props.settings_dir;
        defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
        defaults.preferred_languages = { "en-US" };
        vela_engine::view::layout::LayoutSeed seed(vela_engine::extension::init::AppInit::load(
            defaults, vela_engine::extension::init::SettingsStore::shared()));
        seed.workspace = sample_workspace();
        return seed;
    });
    auto const& notebook = contexts.workspace.read().active_notebook();
    std::vector<Node> cells;
    for (std::size_t index = 0; index < notebook.cell_order().size(); ++index) {
        auto const id = notebook.cell_order()[index];
        auto const& cell = notebook.cells().at(id);
        CellActionProps action;
        action.cell_id = id;
        action.index = index;
        action.cell_count = notebook.cell_order().size();
        action.flags = cell.flags;
        action.has_history = cell.input.kind() == vela_notebook::cell::InputKind::Chat;
        action.editable = true;
        cells.push_back(Element("div")
                            .attribute("class", "box cell-item")
                            .style("display", "flex")
                            .style("justify-content", "space-between")
                            .child(Element("pre").child(Node::text(std::string(cell.input.source()))).build())
                            .child(component(CellAction, action, id.to_string()))
                            .build());
    }
    auto const first = notebook.cell_order()[1];
    auto const menus = Element("div")
                           .attribute("class", "columns")
                           .child(Element("div")
                                      .attribute("class", "column input-menu")
                                      .child(component(vela_engine::view::notebook::action::InputActionMenu,
                                          vela_engine::view::notebook::action::InputActionMenuProps {
                                              true, first, notebook.cells().at(first).flags }))
                                      .build())
                           .child(Element("div")
                                      .attribute("class", "column output-menu")
                                      .child(component(vela_engine::view::notebook::action::OutputActionMenu,
                                          vela_engine::view::notebook::action::OutputActionMenuProps {
                                              1234, first, true, CellType::Chat, notebook.cells().at(first).flags }))
                                      .build())
                           .build();
    return Element("div")
        .attribute("class", "section")
        .child(Element("link").attribute("rel", "stylesheet").attribute("href", props.stylesheet).build())
        .child(Node::fragment(std::move(cells)))
        .child(menus)
        .build();
}

} // namespace

int main()
{
    // The locale files come from the resource folder, as the application finds them.
    ::setenv("TARN_MANIFEST_DIR", vela_notebook::process_resources().root.c_str(), 0);
    std::string const bulma
        = platform::base::read_file(PROJECT_NPM_MODULES_DIR "/bulma/css/bulma.min.css").value_or(std::string());
    if (bulma.empty()) {
        std::fprintf(stderr, "fail to read the stylesheet: `%s`\n", PROJECT_NPM_MODULES_DIR "/bulma/css/bulma.min.css");
        return 1;
    }
    std::string settings_dir = (std::filesystem::temp_directory_path() / "vela-menus-XXXXXX").string();
    if (::mkdtemp(settings_dir.data()) == nullptr) {
        std::fprintf(stderr, "fail to make a settings folder\n");
        return 1;
    }
    vela_notebook::cell::EvaluatorRegistry registry;
    vela_notebook::cell::register_builtin_evaluators(registry);
    vela_notebook::cell::EvaluationService evaluations(std::move(registry));

    platform::reactive::BrowserHostOptions options;
    options.title = "Cell menus";
    options.routes.push_back({ "/bulma.css", "text/css; charset=utf-8", [&bulma] { return bulma; } });
    auto const served
        = platform::webview::serve_page_until_input_closes(std::move(options), [&](std::string_view token) {
              return platform::reactive::Node::fragment({ component(&tarn_ui::icon::IconSprite),
                  component(Page, PageProps { "/bulma.css?" + std::string(token), settings_dir, &evaluations }) });
          });
    std::error_code ignored;
    std::filesystem::remove_all(settings_dir, ignored);
    return served;
}

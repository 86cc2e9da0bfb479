#include "vela_engine/view/notebook/block/output_block.hpp"

#include "view/notebook/block/block_menu.hpp"

#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/action/output_action_menu.hpp>
#include <vela_engine/view/notebook/editor/cell_output_editor.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/notebook/highlighted_source.hpp>
#include <vela_engine/view/notebook/label/output_label.hpp>
#include <vela_engine/view/notebook/web_content.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/notebook/default_services.hpp>
#include <vela_notebook/notebook/output_display.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_core/text/white_space.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/html/sanitize.hpp>
#include <platform/html/text.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace vela_engine::view::notebook::block {

using vela_notebook::cell::CellFlag;
using vela_notebook::workspace::Workspace;

namespace {

    // An element of the page's own rather than the form control, whose unknown progress the page kept repainting at
    // every frame for as long as the run went on.
    constexpr std::string_view running_output_html = R"(<div class="output-progress" role="progressbar"></div>)";

    thread_local std::uint64_t t_sanitised_outputs = 0;

    // The output's HTML as the page may show it: outputs carry text from files, services and chat answers, so
    // nothing in them may run script in the application's page or reach its bridge.
    std::optional<std::string> shown_output_html(
        Workspace const& workspace, Signal<extension::init::AppInit> const& app_init, tarn_core::uuid::Uuid cell_id)
    {
        auto const* output = workspace.find_output(cell_id);
        if (!output)
            return std::nullopt;
        // The application's own progress bar, which the sanitiser's list of elements does not hold.
        if (!output->completed)
            return std::string(running_output_html);
        vela_notebook::cell::OutputDisplayServices services;
        services.render = vela_notebook::value::RenderServices::defaults();
        // A frame could not take its page's height without running the page's scripts: a page shows inline, and
        // the sanitiser takes out whatever in it could run or reach the window.
        services.render.inline_html = true;
        auto const& notebook = workspace.notebook_of_cell(cell_id);
        vela_notebook::notebook::ShownOutputOptions options;
        // Opening a file tells nobody: what its outputs show from the web waits for a run or the user's word.
        options.remote_resources = !output->from_file || loads_web_content(app_init.read(), notebook);
        ++t_sanitised_outputs;
        return vela_notebook::notebook::shown_cell_output_html(notebook, cell_id, services, options);
    }

    // The shown HTML with its code blocks coloured, on a worker. What the highlighter adds passes the sanitiser too;
    // the rest passed it with the output's own options already, which allow no less than the defaults keep of it.
    std::string colour_output(HighlightKey const& key)
    {
        return platform::html::sanitize(vela_notebook::markdown::colour_fenced_code(key.text));
    }

    // The outputs' coloured HTML, for every output block.
    Colouring output_colouring()
    {
        static HighlightCache cache(std::size_t { 16 } << 20);
        return Colouring { &cache, &colour_output };
    }

    // The colouring an output's shown HTML asks for: none without a code block of a language.
    std::optional<HighlightKey> output_colour_key(std::optional<std::string> const& html)
    {
        if (!html || html->find("<code class=\"language-") == std::string::npos)
            return std::nullopt;
        return HighlightKey { "Markdown", current_highlight_theme(), *html };
    }

} // namespace

std::uint64_t sanitised_output_count()
{
    return t_sanitised_outputs;
}

std::optional<std::uint64_t> output_character_count(std::string_view html)
{
    auto const text = platform::html::fragment_text(html);
    if (!text)
        return std::nullopt;
    auto const trimmed = tarn_core::text::trim_white_space(*text);
    std::uint64_t count = 0;
    for (auto cursor = trimmed.data(), end = trimmed.data() + trimmed.size(); cursor < end; ++count) {
        // An invalid byte counts as one character.
        auto const length = platform::base::text::decode_utf8(cursor, end).length;
        cursor += length == 0 ? 1 : length;
    }
    return count;
}

Node OutputBlock(Scope& scope, OutputBlockProps const& props)
{
    // Made at the first render whatever it shows, so that the menu and the HTML outlast an editing episode.
    auto workspace = layout::use_signal<Workspace>(scope);
    // The HTML follows this cell's input and output alone where the layout gives per-cell revisions: another cell's
    // change neither renders nor sanitises it again.
    auto* revisions = layout::use_cell_revisions(scope);
    auto app_init = layout::use_signal<extension::init::AppInit>(scope);
    auto output_html = scope.use_memo([workspace, revisions, app_init, cell_id = props.cell_id] {
        return shown_output_html(layout::read_for_cell(revisions, workspace, cell_id, true), app_init, cell_id);
    });
    auto context_menu = layout::use_signal<tarn_ui::navigation::ContextMenu>(scope);
    auto show_menu = scope.use_signal(false);
    // An output with code blocks of a language shows them plain at once and coloured once a worker has made them in
    // the theme's colours; the editor reads no HTML.
    std::optional<HighlightKey> colour_key;
    if (!props.editing)
        colour_key = output_colour_key(output_html.read());
    auto coloured = use_coloured_html(scope, output_colouring(), colour_key);

    if (props.editing)
        return component(EditCellOutput, EditCellOutputProps { .cell_id = props.cell_id });

    auto const& plain = output_html.read();
    if (!plain)
        return Node::placeholder();
    auto const& html = coloured ? coloured : plain;

    auto const& shared = context_menu.read();
    follow_shared_menu(shared, show_menu);
    auto menu = Node::placeholder();
    if (show_menu.read()) {
        menu = menu_box("output-action", shared,
            component(action::OutputActionMenu,
                action::OutputActionMenuProps { .count = output_character_count(*html),
                    .cell_id = props.cell_id,
                    .editable = props.editable,
                    .cell_type = props.cell_type,
                    .cell_flags = props.flags }));
    }
    auto body = Element("div")
                    .attribute("class", "output-block content")
                    .inner_html(*html)
                    .on(
                        EventType::ContextMenu,
                        [context_menu, show_menu](Event& event) { open_block_menu(context_menu, show_menu, event); },
                        reactive::PreventDefault::Yes)
                    .build();
    return Node::fragment({ std::move(menu), std::move(body) });
}

Node OutputWithLabel(Scope& scope, OutputBlockProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto* revisions = layout::use_cell_revisions(scope);
    // Renders again only when the cell gets or loses its output, not at each change of it.
    auto has_output = scope.use_memo([workspace, revisions, cell_id = props.cell_id] {
        return layout::read_for_cell(revisions, workspace, cell_id, true).find_output(cell_id) != nullptr;
    });
    if (!has_output.read() && !props.editing)
        return Node::placeholder();
    return Node::fragment({ component(label::OutputLabel, label::OutputLabelProps { .cell_id = props.cell_id }),
        component(OutputBlock, props) });
}

Node EditCellOutput(Scope& scope, EditCellOutputProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto const cell_id = props.cell_id;
    auto text = scope.use_hook<Signal<std::string>>([&] {
        std::string raw_text;
        if (auto const* output = workspace.peek().find_output(cell_id)) {
            auto const* entry = output->extra.find("raw_text");
            if (auto const* value = entry ? entry->if_string() : nullptr)
                raw_text = *value;
        }
        return Signal<std::string>(std::move(raw_text));
    });

    auto on_change = reactive::Handler<std::string>([workspace, cell_id](std::string edited) {
        workspace.update([&](Workspace& open) {
            open.notebook_of_cell(cell_id).replace_cell_output(
                cell_id, std::move(edited), vela_notebook::notebook::default_document_renderers().markdown_html);
        });
    });
    auto on_save = reactive::Handler<std::monostate>([workspace, cell_id](std::monostate) {
        workspace.update(
            [&](Workspace& open) { open.notebook_of_cell(cell_id).set_cell_flag(cell_id, CellFlag::Locked, true); });
    });
    return Element("div")
        .attribute("class", "output-block")
        .child(component(editor::CellOutputEditor,
            editor::CellOutputEditorProps {
                .text = text, .on_change = std::move(on_change), .on_save = std::move(on_save), .cell_id = cell_id }))
        .build();
}

} // namespace vela_engine::view::notebook::block

#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/notebook/highlight.hpp>

#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>

#include <string_view>

namespace vela_engine::view::notebook {

using vela_notebook::cell::CellInput;
using vela_notebook::cell::InputKind;

namespace {

    // The highlighter's syntax of each kind that it colours; matched by name, not by file extension.
    std::string_view syntax_name(InputKind kind)
    {
        switch (kind) {
        case InputKind::Markdown:
            return "Markdown";
        case InputKind::Typst:
            return "Typst";
        case InputKind::Sql:
            return "SQL";
        case InputKind::JavaScript:
            return "JavaScript";
        case InputKind::Value:
            return "JSON";
        case InputKind::Raw:
        case InputKind::File:
        case InputKind::Web:
        case InputKind::Chat:
        case InputKind::Vela:
        case InputKind::Command:
        case InputKind::Schema:
            return "Plain Text";
        }
        tarn_core::unreachable();
    }

} // namespace

std::string highlight_cell_source(CellInput const& input)
{
    if (auto const* command = input.get_if<vela_notebook::cell::CommandInput>())
        return vela_notebook::cell::command::to_html(command->text);
    if (auto const* schema = input.get_if<vela_notebook::schema::SchemaInput>())
        return vela_notebook::schema::mask_schema_secrets(*schema);
    auto html = vela_notebook::highlight::highlight_code(input.source(), syntax_name(input.kind()));
    if (html.is_error())
        return platform::base::text::escape_html(input.source());
    return html.release_value();
}

HighlightedInput highlighted_input(vela_notebook::cell::Cell const& cell)
{
    return HighlightedInput { std::string(cell.input.source()), highlight_cell_source(cell.input),
        cell_type_of(cell.input), cell.has(vela_notebook::cell::CellFlag::Editing) };
}

} // namespace vela_engine::view::notebook

/*
 * Renders a cell's output as HTML within a byte limit and prepares its text for copying. The cell
 * type selects the path: raw values are escaped, markdown, typst and chat text is inserted as it
 * is, files and webs go to an entry renderer, and the other types to the general value renderer.
 * Results carry a cut flag that tells whether the limit dropped something.
 */
#include "vela_notebook/cell/output_display.hpp"

#include "web/evaluator.hpp"

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

namespace vela_notebook::cell {

namespace {

    using platform::base::text::escape_html;

    std::string error_html(std::string const& text)
    {
        return "<code>" + escape_html(text) + "</code>";
    }

    // The value's text, or its text form: at most `limit` bytes of either.
    value::BoundedHtml value_text(value::Value const& value, std::size_t limit)
    {
        value::BoundedHtml text;
        if (auto const* string = value.if_string()) {
            text.html = platform::base::text::utf8_prefix(*string, limit);
            // With limit 4, "hello" yields at most 4 bytes and counts as cut; with limit 5 it is
            // whole.
            text.cut = text.html.size() < string->size();
        } else {
            // A false result from fmt is taken to mean that the text form didn't fit the limit.
            text.cut = !value.fmt(text.html, limit);
        }
        return text;
    }

    value::BoundedHtml raw_html(value::Value const& value, std::size_t limit)
    {
        auto text = value_text(value, limit);
        // Escaping comes after the cut, so no entity is split in half, but the final HTML can be
        // longer than the limit.
        text.html = "<pre><code>" + escape_html(text.html) + "</code></pre>";
        return text;
    }

    value::BoundedHtml value_html(Output const& output, OutputDisplayServices const& services)
    {
        if (auto const* error = output.error_text())
            return { error_html(*error) };
        // An output without error text holds a value, so the pointer is used untested here and in
        // the other branches.
        return value::render_value_html(*output.value(), services.render);
    }

} // namespace

value::BoundedHtml render_bounded_output_html(
    CellType type, CellInput const& input, Output const& output, OutputDisplayServices const& services)
{
    // Checked before the data is read, so an unfinished cell shows progress whatever its type or
    // content.
    if (!output.completed)
        return { "<progress></progress>" };
    // Codes without a name build chat cells, and show as chat outputs.
    auto const is_named = !type.name().empty();
    // Must happen before the switch, which has no branch for unknown codes and would run into
    // unreachable.
    if (!is_named)
        type = CellType::Chat;
    auto const limit = services.render.limit;
    switch (type.kind()) {
    case CellType::Raw:
        if (auto const* error = output.error_text())
            return { error_html(*error) };
        return raw_html(*output.value(), limit);
    case CellType::Markdown:
    case CellType::Typst:
    case CellType::Chat:
        // These outputs are HTML that the program itself rendered from the cell's source.
        if (auto const* error = output.error_text())
            return { error_html(*error) };
        return value_text(*output.value(), limit);
    case CellType::File:
    case CellType::Web:
        // A renderer supplied by the caller takes precedence over the built-in one.
        if (services.render_entries)
            return services.render_entries(input, output, limit);
        return web::render_bounded_entries_code(input, output, limit);
    case CellType::Auto:
    case CellType::Command:
    case CellType::Sql:
    case CellType::Python:
    case CellType::JavaScript:
    case CellType::Vela:
    case CellType::Schema:
    case CellType::Value:
        return value_html(output, services);
    }
    tarn_core::unreachable();
}

std::string render_output_html(
    CellType type, CellInput const& input, Output const& output, OutputDisplayServices const& services)
{
    // Drops the cut flag, so callers that must know about shortened output need the bounded
    // version.
    return render_bounded_output_html(type, input, output, services).html;
}

CopyContent cell_output_raw_text(Output const& output)
{
    CopyContent content;
    if (auto const* error = output.error_text()) {
        content.html = escape_html(*error);
    } else if (auto const* text = output.value()->if_string()) {
        content.html = *text;
    } else {
        content.html = output.value()->to_string();
    }
    auto const* raw_text = output.extra.find("raw_text");
    // For markdown rendered by Output::from_value, html is the rendered page text and plain the
    // markdown source. Without a stored raw text both halves are the same.
    content.plain = raw_text && raw_text->is_string() ? raw_text->as_string() : content.html;
    return content;
}

} // namespace vela_notebook::cell

#include "web/evaluator.hpp"

#include <vela_notebook/cell/output_display.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>

namespace vela_notebook::cell {

namespace {

    using platform::base::text::escape_html;

    std::string error_html(std::string const& text)
    {
        return "<code>" + escape_html(text) + "</code>";
    }

    std::string raw_html(value::Value const& value)
    {
        auto const* text = value.if_string();
        return "<pre><code>" + escape_html(text ? *text : value.to_string()) + "</code></pre>";
    }

    std::string document_html(value::Value const& value)
    {
        auto const* text = value.if_string();
        return text ? *text : value.to_string();
    }

    std::string value_html(Output const& output, OutputDisplayServices const& services)
    {
        if (auto const* error = output.error_text())
            return error_html(*error);
        return output.value()->to_html(services.render);
    }

} // namespace

std::string render_output_html(
    CellType type, CellInput const& input, Output const& output, OutputDisplayServices const& services)
{
    if (!output.completed)
        return "<progress></progress>";
    // Codes without a name build chat cells, and show as chat outputs.
    auto const is_named = !type.name().empty();
    if (!is_named)
        type = CellType::Chat;
    switch (type.kind()) {
    case CellType::Raw:
        if (auto const* error = output.error_text())
            return error_html(*error);
        return raw_html(*output.value());
    case CellType::Markdown:
    case CellType::Typst:
    case CellType::Chat:
        // These outputs are HTML that the program itself rendered from the cell's source.
        if (auto const* error = output.error_text())
            return error_html(*error);
        return document_html(*output.value());
    case CellType::File:
    case CellType::Web:
        if (services.render_entries)
            return services.render_entries(input, output);
        return web::render_entries_code(input, output);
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
    content.plain = raw_text && raw_text->is_string() ? raw_text->as_string() : content.html;
    return content;
}

} // namespace vela_notebook::cell

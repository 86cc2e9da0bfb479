/*
 * Turns a cell's output into HTML by input kind, with file and web cells handled first because
 * their renderer shows errors too. For the other kinds an error ends the work early, and only then
 * is the output's value read.
 */
#include "notebook/exporter.hpp"

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>

namespace vela_notebook::notebook {

namespace {

    // A string value as it is, any other value as its text form.
    std::string output_text(value::Value const& value)
    {
        if (auto const* text = value.if_string())
            return *text;
        return value.to_string();
    }

} // namespace

std::string export_output_html(
    cell::CellInput const& input, cell::Output const& output, EntriesRenderer const& render_entries)
{
    auto const kind = input.kind();
    if (kind == cell::InputKind::File || kind == cell::InputKind::Web)
        return render_entries(input, output);
    if (auto const* message = output.error_text())
        return "<code>" + platform::base::text::escape_html(*message) + "</code>";
    // An output without an error text holds a value, so this must stay below the error check.
    auto const& value = *output.value();
    switch (kind) {
    case cell::InputKind::Raw:
        // Raw text is escaped so that markup in it shows as text.
        return "<pre><code>" + platform::base::text::escape_html(output_text(value)) + "</code></pre>";
    case cell::InputKind::Markdown:
    case cell::InputKind::Typst:
    case cell::InputKind::Chat:
        // These outputs already hold the HTML their evaluators made.
        return output_text(value);
    case cell::InputKind::Command:
    case cell::InputKind::Sql:
    case cell::InputKind::JavaScript:
    case cell::InputKind::Vela:
    case cell::InputKind::Schema:
    case cell::InputKind::Value:
        return value.to_html();
    // Both kinds have returned above; naming them keeps the switch complete without a default.
    case cell::InputKind::File:
    case cell::InputKind::Web:
        return render_entries(input, output);
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::notebook

#include "notebook/exporter.hpp"

#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/standalone.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>

#include <algorithm>

namespace vela_notebook::notebook {

namespace {

    using cell::InputKind;
    using schema::SchemaKind;

    struct Addresses {
        std::string site;
        std::string css;
        std::string icons;
    };

    std::string_view input_icon(cell::CellInput const& input)
    {
        switch (input.kind()) {
        case InputKind::Raw:
        case InputKind::Vela:
            return "code";
        case InputKind::Markdown:
            return "markdown";
        case InputKind::Typst:
            return "newspaper";
        case InputKind::File:
            return "file-text";
        case InputKind::Web:
            return "globe";
        case InputKind::Chat:
            return "chat-dots";
        case InputKind::Command:
            return "terminal";
        case InputKind::Sql:
            return "database";
        case InputKind::JavaScript:
            return "js";
        case InputKind::Value:
            return "braces";
        case InputKind::Schema:
            switch (input.get_if<schema::SchemaInput>()->kind) {
            case SchemaKind::Http:
                return "globe";
            case SchemaKind::Arxiv:
            case SchemaKind::Inspirehep:
            case SchemaKind::Rss:
                return "rss";
            case SchemaKind::Storage:
                return "hard-drive";
            case SchemaKind::Config:
            case SchemaKind::Batch:
                return "gear";
            }
            tarn_core::unreachable();
        }
        tarn_core::unreachable();
    }

    std::string_view media_icon(media::MediaType type)
    {
        using Kind = media::MediaType::Kind;
        switch (type.kind()) {
        case Kind::Document:
            return "journal-richtext";
        case Kind::Hyperlink:
            return "link";
        case Kind::Image:
            return "image";
        case Kind::Audio:
            return "music";
        case Kind::Video:
            return "video";
        case Kind::Model:
            return "cubes";
        case Kind::Font:
            return "font";
        case Kind::List:
            return "grid-2x2";
        case Kind::Table:
            return "table";
        case Kind::Dictionary:
            return "sitemap";
        case Kind::Slider:
            return "sliders";
        case Kind::InlineCode:
            return "code";
        case Kind::CodeBlock:
            return "square-code";
        case Kind::DateTime:
            return "clock";
        case Kind::Geography:
            return "earth-asia";
        case Kind::Math:
            return "square-root-variable";
        case Kind::Chart:
            return "chart-pie";
        case Kind::Text:
            return "card-text";
        case Kind::Binary:
            return "binary";
        case Kind::Error:
            return "triangle-alert";
        case Kind::Value:
            return "braces-asterisk";
        }
        tarn_core::unreachable();
    }

    std::string highlighted(std::string_view text, std::string_view syntax)
    {
        auto html = highlight::highlight_code(text, syntax);
        return html.is_error() ? platform::base::text::escape_html(text) : html.release_value();
    }

    std::string input_html(cell::CellInput const& input, FileServices const& services)
    {
        switch (input.kind()) {
        case InputKind::Markdown:
            return highlighted(input.source(), "Markdown");
        case InputKind::Typst:
            return highlighted(input.source(), "Typst");
        case InputKind::Sql:
            return highlighted(input.source(), "SQL");
        case InputKind::JavaScript:
            return highlighted(input.source(), "JavaScript");
        case InputKind::Value:
            return highlighted(input.source(), "JSON");
        case InputKind::Raw:
        case InputKind::File:
        case InputKind::Web:
        case InputKind::Chat:
        case InputKind::Vela:
            return highlighted(input.source(), "Plain Text");
        case InputKind::Command: {
            auto const& command = *input.get_if<cell::CommandInput>();
            return services.command_html ? services.command_html(command)
                                         : platform::base::text::escape_html(command.text);
        }
        case InputKind::Schema:
            // A schema source may hold passwords and tokens; a page meant for sharing never shows them.
            return highlighted(schema::mask_schema_text(input.source()), "TOML");
        }
        tarn_core::unreachable();
    }

    std::string entries_html(cell::CellInput const& input, cell::Output const& output, FileServices const& services)
    {
        if (services.render_entries)
            return services.render_entries(input, output);
        if (auto const* message = output.error_text())
            return "<code>" + platform::base::text::escape_html(*message) + "</code>";
        return output.value()->to_html();
    }

    void append_input_label(std::string& page, Addresses const& addresses, std::string_view icon)
    {
        page.append("<button class=\"tag is-info is-light\"><img src=\"")
            .append(addresses.icons)
            .append("/")
            .append(icon)
            .append(".svg\" alt=\"")
            .append(icon)
            .append("\"></button>\n</div>\n");
    }

    void append_media_label(std::string& page, Addresses const& addresses, cell::Output const& output)
    {
        auto const icon = media_icon(output.is_error() ? media::MediaType::Error : output.media_type);
        page.append("<button class=\"")
            .append(output.is_error() ? "has-text-danger" : "has-text-success")
            .append("\"><img src=\"")
            .append(addresses.icons)
            .append("/")
            .append(icon)
            .append(".svg\" alt=\"")
            .append(icon)
            .append("\"></button>\n</div>\n");
    }

    template<typename Label>
    void append_output(std::string& page, cell::Cell const& cell, cell::Output const& output, bool all_folded,
        Label const& append_label, FileServices const& services)
    {
        page.append("<div class=\"output-container\">\n");
        if (!all_folded) {
            page.append("<div class=\"output-label\">\n");
            append_label();
        }
        page.append("<div class=\"output-block content\">\n");
        page.append(export_output_html(cell.input, output,
            [&services](auto const& input, auto const& shown) { return entries_html(input, shown, services); }));
        page.append("</div>\n</div>\n");
    }

    void append_cell(std::string& page, cell::Cell const& cell, cell::Output const* output, bool all_folded,
        Addresses const& addresses, FileServices const& services)
    {
        page.append("<div class=\"cell-container\">\n");
        bool const folded = cell.has(cell::CellFlag::Folded);
        if (folded && output && cell::shows_output_when_folded(cell.input)) {
            append_output(
                page, cell, *output, all_folded, [&] { append_input_label(page, addresses, input_icon(cell.input)); },
                services);
            page.append("</div>");
            return;
        }
        page.append("<div class=\"input-container\">\n<div class=\"input-label\">\n");
        append_input_label(page, addresses, input_icon(cell.input));
        page.append("<div class=\"input-block\">\n");
        page.append(input_html(cell.input, services));
        page.append("</div>\n</div>\n");
        if (!folded && output) {
            append_output(
                page, cell, *output, all_folded, [&] { append_media_label(page, addresses, *output); }, services);
        }
        page.append("</div>");
    }

} // namespace

std::string export_html(Notebook const& notebook, FileServices const& services)
{
    Addresses const addresses { services.asset_base_url, services.asset_base_url + "/lib/css",
        services.asset_base_url + "/lib/svg" };
    std::string page;
    page.append("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n")
        .append("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n")
        .append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n")
        .append("<meta name=\"theme-color\" content=\"#3ACBF2\">\n")
        .append("<title>Vela Notebook</title>");
    for (std::string_view const sheet : { "bulma.min.css", "mathml.css", "syntax-highlight.css", "vela-lite.css" })
        page.append("<link rel=\"stylesheet\" href=\"").append(addresses.css).append("/").append(sheet).append("\">\n");
    page.append("</head>\n<body>\n<header class=\"notebook-header\">\n");
    page.append("<a href=\"")
        .append(addresses.site)
        .append("\" target=\"_parent\"><img src=\"")
        .append(addresses.icons)
        .append("/house.svg\" alt=\"\"> Vela</a>\n");
    page.append("<a href=\"")
        .append(addresses.site)
        .append("/FAQ.html\" target=\"_parent\"><img src=\"")
        .append(addresses.icons)
        .append("/circle-question.svg\" alt=\"\"> FAQ</a>\n");
    page.append("</header>\n<main class=\"notebook-container\">\n");

    bool const all_folded = std::all_of(notebook.cells().begin(), notebook.cells().end(),
        [](auto const& entry) { return entry.second.has(cell::CellFlag::Folded); });
    bool first = true;
    for (auto const& id : notebook.cell_order()) {
        auto const found = notebook.cells().find(id);
        if (found == notebook.cells().end()) {
            // One dangling id must not hide the cells after it.
            TARN_WARN("vela_notebook::notebook",
                { "message", "a cell id in the cell order has no cell; it is left out" },
                { "cell_id", id.to_string() });
            continue;
        }
        if (!first)
            page.push_back('\n');
        first = false;
        auto const output = notebook.outputs().find(id);
        append_cell(page, found->second, output == notebook.outputs().end() ? nullptr : &output->second, all_folded,
            addresses, services);
    }
    page.append("</main></body>\n</html>");
    return page;
}

} // namespace vela_notebook::notebook

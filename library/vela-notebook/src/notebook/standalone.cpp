/*
 * Turns a notebook into a single HTML page that carries its styles inline. The entry point walks
 * the cells in their stored order and lets one helper per part (cell, label, input, output) append
 * markup to a growing string, so the order of calls is the order of tags on the page. The body is
 * built before the head, because the stylesheet rules to embed are picked by the vocabulary found
 * in the finished body. Icons, command markup and stylesheets come from optional callbacks in
 * FileServices, and the page is still produced when these are unset. Notebook text becomes HTML in
 * the helper that fetches it, and the appending code then joins the pieces unchanged.
 */
#include "vela_notebook/notebook/standalone.hpp"

#include "notebook/page_style.hpp"

#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/output_display.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

#include <algorithm>

namespace vela_notebook::notebook {

namespace {

    using cell::InputKind;
    using schema::SchemaKind;

    // Maps the kind of a cell's input to an icon name, which append_icon later hands to
    // services.icon_svg. The switches have no default, so a kind added without a case here ends in
    // unreachable().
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
            // The dereference relies on kind() returning Schema exactly when the input holds a
            // SchemaInput. The second switch then picks by the schema's own kind, so an Http
            // schema gets "globe", the same icon as a Web cell.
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

    // Maps a media type to an icon name by its kind alone, so types that share a kind share an
    // icon. As in input_icon, a kind without a case ends in unreachable().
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

    // Returns markup ready to append to the page. When the highlighter reports an error the text
    // is escaped instead, so the reader still gets the source, merely without colours.
    std::string highlighted(std::string_view text, std::string_view syntax)
    {
        auto html = highlight::highlight_code(text, syntax);
        return html.is_error() ? platform::base::text::escape_html(text) : html.release_value();
    }

    // Renders a cell's source as HTML, with the syntax name picked by input kind. Callers append
    // the result as it is, so a new case must return escaped or rendered markup, never raw source.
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
        // These kinds have no syntax of their own here, but still pass through highlighted() so
        // that their text becomes HTML the same way as the others.
        case InputKind::Raw:
        case InputKind::File:
        case InputKind::Web:
        case InputKind::Chat:
        case InputKind::Vela:
            return highlighted(input.source(), "Plain Text");
        case InputKind::Command: {
            // Command cells are rendered from the CommandInput itself rather than from source(),
            // since the callback takes the whole command. Without a callback the command's text is
            // escaped and shown plain.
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

    // The page's own layout: one column of cells, each label beside its block, long lines wrapped. It comes after the
    // application's stylesheets and undoes what they do for a window that does not scroll.
    constexpr std::string_view page_rules = R"(html, body { height: auto; overflow: visible; }
body { margin: 0; background-color: var(--bulma-scheme-main); color: var(--bulma-text); }
.notebook-header { padding: 0.75rem 1.5rem; border-bottom: 1px solid var(--bulma-border-weak); font-weight: 600; }
.notebook-container { max-width: 64rem; margin: 0 auto; padding: 1rem 1.5rem 3rem; }
.cell-container { margin-bottom: 1.25rem; }
.input-container, .output-container { display: flex; gap: 0.5rem; align-items: flex-start; margin-bottom: 0.25rem; }
.input-label, .output-label { flex: none; width: 2rem; padding-top: 0.25rem; }
.cell-label { display: inline-flex; align-items: center; justify-content: center; min-width: 1.75rem; height: 1.5rem; }
.cell-label svg { width: 1rem; height: 1rem; }
.input-block, .output-block { flex: 1 1 auto; min-width: 0; overflow-wrap: anywhere; }
.input-block { overflow-x: auto; font-family: var(--bulma-code-family, monospace); font-size: 0.875rem; }
.input-block pre, .output-block pre { white-space: pre-wrap; overflow-wrap: anywhere; }
.output-block { overflow-x: auto; }
.output-cut { font-style: italic; color: var(--bulma-text-weak); }
)";

    // Forbids every script, frame, plugin, form and connection; the page's own styles, data images and the images
    // and media an output names on the web load.
    constexpr std::string_view content_security_policy
        = "default-src 'none'; img-src data: http: https:; media-src data: http: https:; style-src 'unsafe-inline'; "
          "font-src data:; form-action 'none'; base-uri 'none'";

    // Appends the SVG for an icon name unescaped, as markup. With no icon_svg callback, or an
    // empty answer from it, the name itself is written as text, so the label is not left blank.
    void append_icon(std::string& page, std::string_view icon, FileServices const& services)
    {
        auto const svg = services.icon_svg ? services.icon_svg(icon) : std::string();
        if (svg.empty())
            page.append(platform::base::text::escape_html(icon));
        else
            page.append(svg);
    }

    // Writes the label's span and then closes a div it did not open: the caller must have opened
    // the "input-label" or "output-label" div just before. The icon name goes into the title
    // attribute unescaped, so the names in the icon tables must stay free of quotes and markup
    // characters.
    void append_input_label(std::string& page, std::string_view icon, FileServices const& services)
    {
        page.append("<span class=\"cell-label tag is-info is-light\" title=\"").append(icon).append("\">");
        append_icon(page, icon, services);
        page.append("</span>\n</div>\n");
    }

    // The output's counterpart of append_input_label, with the same contract: the closing div
    // belongs to the one the caller opened.
    void append_media_label(std::string& page, cell::Output const& output, FileServices const& services)
    {
        // An output that is an error is looked up as MediaType::Error whatever its media_type
        // says, which matches the danger colour chosen below.
        auto const icon = media_icon(output.is_error() ? media::MediaType::Error : output.media_type);
        page.append("<span class=\"cell-label ")
            .append(output.is_error() ? "has-text-danger" : "has-text-success")
            .append("\" title=\"")
            .append(icon)
            .append("\">");
        append_icon(page, icon, services);
        page.append("</span>\n</div>\n");
    }

    // The output as the window shows it once coloured, through the same renderer, bound and sanitiser; a page read
    // outside the application has none of the files it serves.
    std::string output_html(cell::CellInput const& input, cell::Output const& output, FileServices const& services)
    {
        // Starts from the default renderers and passes on the render_entries callback from the
        // file services.
        cell::OutputDisplayServices display;
        display.render = value::RenderServices::defaults();
        display.render_entries = services.render_entries;
        ShownOutputOptions options;
        options.local_resources = false;
        return markdown::colour_fenced_code(shown_output_html(input, output, display, options));
    }

    // Writes one output block with the label supplied by the caller, because a folded cell shows
    // its input's icon there and an open cell the media icon. append_label must close the
    // "output-label" div opened here.
    template<typename Label>
    void append_output(std::string& page, cell::Cell const& cell, cell::Output const& output, bool all_folded,
        Label const& append_label, FileServices const& services)
    {
        page.append("<div class=\"output-container\">\n");
        // When all cells are folded the label column is dropped. The div and the callback that
        // closes it are skipped together, which keeps the tags balanced.
        if (!all_folded) {
            page.append("<div class=\"output-label\">\n");
            append_label();
        }
        page.append("<div class=\"output-block content\">\n");
        page.append(output_html(cell.input, output, services));
        page.append("</div>\n</div>\n");
    }

    // Writes one cell in one of three shapes. Folded, with an output and an input that shows its
    // output when folded: the output alone. Folded otherwise: the input alone. Not folded: the
    // input, followed by the output if there is one. A null output means the cell has none.
    void append_cell(std::string& page, cell::Cell const& cell, cell::Output const* output, bool all_folded,
        FileServices const& services)
    {
        page.append("<div class=\"cell-container\">\n");
        bool const folded = cell.has(cell::CellFlag::Folded);
        // The input is hidden in this shape, so its icon moves to the output's label and still
        // tells the reader what kind of cell it was. The early return keeps the input block below
        // from being written as well.
        if (folded && output && cell::shows_output_when_folded(cell.input)) {
            append_output(
                page, cell, *output, all_folded, [&] { append_input_label(page, input_icon(cell.input), services); },
                services);
            page.append("</div>");
            return;
        }
        // append_input_label closes the inner div, so the "input-block" opened next becomes its
        // sibling within the container.
        page.append("<div class=\"input-container\">\n<div class=\"input-label\">\n");
        append_input_label(page, input_icon(cell.input), services);
        page.append("<div class=\"input-block\">\n");
        page.append(input_html(cell.input, services));
        page.append("</div>\n</div>\n");
        if (!folded && output) {
            append_output(
                page, cell, *output, all_folded, [&] { append_media_label(page, *output, services); }, services);
        }
        page.append("</div>");
    }

    // Returns the title already escaped, so callers insert it directly and must not escape it
    // again. A file "a&b.vela" gives "a&amp;b".
    std::string page_title(Notebook const& notebook)
    {
        if (notebook.file_path) {
            auto const stem = notebook.file_path->stem().string();
            // Invalid UTF-8 is replaced before escaping because the page declares its charset as
            // UTF-8, while a file name may hold other bytes.
            if (!stem.empty())
                return platform::base::text::escape_html(platform::base::text::replace_invalid_utf8(stem));
        }
        return "Vela Notebook";
    }

    // The stylesheets' rules this page needs, then its own.
    std::string page_style(std::string_view body, FileServices const& services)
    {
        // The rewriting loop at the end resumes at the position it has just changed. The text
        // there now reads "<\/" and no longer matches, so the loop moves forward and ends.
        std::string style;
        if (services.page_stylesheets) {
            // The vocabulary is taken once from the finished body and applied to each sheet, so
            // markup added after this call would not have its rules kept.
            auto const vocabulary = vocabulary_of(body);
            for (auto const& sheet : services.page_stylesheets())
                style.append(rules_for_page(sheet, vocabulary));
        }
        style.append(page_rules);
        // Nothing in a style element may close it.
        for (auto at = style.find("</"); at != std::string::npos; at = style.find("</", at))
            style.replace(at, 2, "<\\/");
        return style;
    }

} // namespace

// Returns the whole page as a string and writes no file itself. A cell id without a cell is logged
// and skipped rather than failing the export.
std::string export_html(Notebook const& notebook, FileServices const& services)
{
    // Already escaped by page_title, and used twice: in the visible header and in the title
    // element.
    auto const title = page_title(notebook);
    std::string body;
    body.append("<body>\n<header class=\"notebook-header\">").append(title).append("</header>\n");
    body.append("<main class=\"notebook-container\">\n");
    // Looks at the stored cells, not at the cell order, so one unfolded cell is enough to bring
    // the output labels back for the whole page. With no cells this is true, which has no effect
    // as nothing is appended.
    bool const all_folded = std::all_of(notebook.cells().begin(), notebook.cells().end(),
        [](auto const& entry) { return entry.second.has(cell::CellFlag::Folded); });
    // Cleared only once a cell is about to be written, not on a skipped id. With the order
    // [missing, A, B] the newline separator therefore appears between A and B alone.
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
            body.push_back('\n');
        first = false;
        // A cell that has not produced an output has no entry here, and append_cell receives null
        // for it.
        auto const output = notebook.outputs().find(id);
        append_cell(
            body, found->second, output == notebook.outputs().end() ? nullptr : &output->second, all_folded, services);
    }
    // The closing html tag is already part of the body string, so the body has to be the last
    // piece appended to the page.
    body.append("</main></body>\n</html>");

    std::string page;
    // An empty language falls back to "en", and the value is escaped because it sits inside a
    // quoted attribute. The policy's meta element stands before the style element, since a policy
    // given this way does not cover content that precedes it.
    page.append("<!DOCTYPE html>\n<html lang=\"")
        .append(platform::base::text::escape_html(services.language.empty() ? "en" : services.language))
        .append("\">\n<head>\n<meta charset=\"UTF-8\">\n")
        .append("<meta http-equiv=\"Content-Security-Policy\" content=\"")
        .append(content_security_policy)
        .append("\">\n")
        .append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n")
        .append("<meta name=\"color-scheme\" content=\"light dark\">\n")
        .append("<title>")
        .append(title)
        .append("</title>\n<style>\n")
        .append(page_style(body, services))
        .append("</style>\n</head>\n")
        .append(body);
    return page;
}

} // namespace vela_notebook::notebook

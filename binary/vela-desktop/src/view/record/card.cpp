/*
 * Builds the card of one recorded cell run: a metadata row, the input, and the output, where
 * clicking the input or output label copies the underlying text and not its HTML. Output is
 * rendered twice when it has code blocks of a language: plain for immediate display, then coloured
 * by a worker through a cache that the cards share. Both passes go through render_record_output,
 * which treats the text as untrusted Markdown, and the result enters the page through
 * untrusted_html. Input HTML takes a separate path, through the notebook's source highlighter.
 */
#include "vela_engine/view/record/card.hpp"

#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/notebook/highlighted_source.hpp>
#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/markdown/render.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/text/html_escape.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vela_engine::view::record {

using vela_notebook::cell::CellInput;
using vela_notebook::cell::CellType;

namespace {

    template<typename Shape> Node icon()
    {
        return component(tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps::build());
    }

    Node icon_with_text(Node shape, std::string text)
    {
        return Element("span")
            .child(std::move(shape))
            .child(Element("span").child(Node::text(std::move(text))).build())
            .build();
    }

    // Sets the clipboard's text; a refusal is shown and logged.
    void copy_text(
        ClipboardSignal const& clipboard, std::string_view text, std::string_view what, std::string_view log_target)
    {
        // The clipboard handle lives in the signal and may be null. That case is reported and left
        // before the handle is used; a successful copy shows nothing.
        clipboard.update([&](std::shared_ptr<vela_notebook::clipboard::Clipboard>& handle) {
            if (!handle) {
                layout::show_failure(
                    log_target, fmt::format("fail to copy {} to clipboard: no system clipboard", what));
                return;
            }
            auto copied = handle->set_text(text);
            if (copied.is_error())
                layout::show_failure(
                    log_target, fmt::format("fail to copy {} to clipboard: {}", what, copied.error().message()));
        });
    }

    // The HTML of the card's input: coloured on a worker thread, but a command input's, which comes finished from its
    // own renderer.
    std::string source_html(Scope& scope, CellInput const& input)
    {
        auto coloured = notebook::use_highlighted_source(scope, notebook::cell_syntax_name(input),
            notebook::highlighted_text(notebook::cell_type_of(input), input.source()));
        // Without a coloured result, the HTML is made directly from the input, so the card always
        // has something to show for its source.
        if (coloured)
            return std::move(*coloured);
        return notebook::highlight_cell_source(input);
    }

    // One counter per thread, so renders made by a worker are not added to the count of the thread
    // that draws the cards.
    thread_local std::uint64_t t_rendered_outputs = 0;

    // Has the plain function form that Colouring takes by address. It uses only the text of the
    // key.
    std::string colour_output(notebook::HighlightKey const& key)
    {
        return render_record_output(key.text, vela_notebook::markdown::CodeColours::Highlighted);
    }

    // The outputs' HTML with their code blocks coloured, made on a worker thread, for every card.
    notebook::Colouring output_colouring()
    {
        // Being static, the cache is created once, on first use, and outlives the cards, so the
        // pointer handed out in each Colouring stays valid. It is built with 8 shifted left by 20,
        // which is 8,388,608.
        static notebook::HighlightCache cache(std::size_t { 8 } << 20);
        return notebook::Colouring { &cache, &colour_output };
    }

    // The HTML of the card's output: at once with its code blocks plain, then coloured on a worker thread (in the
    // theme's colours) when it has code blocks of a language.
    std::string output_html(Scope& scope, std::string const& text)
    {
        // The memo depends on the text, so a redraw with unchanged output does not parse the
        // Markdown again. The lambda holds its own copy of the text.
        auto plain = scope.use_memo(
            text, [text] { return render_record_output(text, vela_notebook::markdown::CodeColours::Plain); });
        // Stays empty when the plain HTML has no code element with a language class. Output that
        // is only prose thus asks for no colouring and keeps its plain HTML.
        std::optional<notebook::HighlightKey> key;
        if (plain.peek().find("<code class=\"language-") != std::string::npos)
            key = notebook::HighlightKey { "Markdown", notebook::current_highlight_theme(), text };
        // Called with an empty key too instead of being skipped, so the sequence of calls on the
        // scope is the same in each render.
        auto coloured = notebook::use_coloured_html(scope, output_colouring(), key);
        return coloured ? std::move(*coloured) : plain.peek();
    }

} // namespace

// Reports the calling thread's count only, so read it on the thread whose renders are of interest.
std::uint64_t rendered_record_output_count()
{
    return t_rendered_outputs;
}

std::string render_record_output(std::string_view text, vela_notebook::markdown::CodeColours code)
{
    // Counted before the conversion, so a render that ends in an error is included.
    ++t_rendered_outputs;
    auto html = vela_notebook::markdown::markdown_to_html(text, vela_notebook::markdown::HtmlTrust::Untrusted, code);
    // The caller inserts the result as HTML, so the error message has to be escaped: a "<" in it
    // must show as a character and not open a tag.
    if (html.is_error())
        return platform::base::text::escape_html(html.error().message());
    return html.release_value();
}

Node render_record_card(Scope& scope, model::record::Record const& record, CardParts parts)
{
    auto copy_input_title = TARN_MUST(localize("cell-record.copy-input"));
    auto copy_output_title = TARN_MUST(localize("cell-record.copy-output"));

    // An unknown kind name is shown as the chat input that the notebook would make of it.
    auto type = CellType::from_name(record.cell_type);
    auto const cell = CellInput::from_kind(type.is_error() ? CellType(CellType::Auto) : type.value(), record.source);
    // Taken from the built cell and not from record.source, so what is copied is the same text
    // that source_html highlights. The copy also lets the click handler outlive the cell.
    auto input_text = std::string(cell.input.source());
    auto input_html = source_html(scope, cell.input);

    Element metadata("div");
    metadata.attribute("class", "record-metadata").child(std::move(parts.source));
    // Without a model name the whole span is left out, so no lone icon appears in the row.
    if (!record.model.empty()) {
        metadata.child(Element("span")
                           .attribute("class", "mr-3")
                           .child(icon<tarn_ui::icon::lucide::Brain>())
                           .child(Element("span").child(Node::text(record.model)).build())
                           .build());
    }
    metadata.child(icon_with_text(icon<tarn_ui::icon::lucide::Clock>(), record.created_at.fmt()));

    // The click handlers run after this call has returned and parts is gone, so they capture these
    // locals by value.
    auto clipboard = parts.clipboard;
    auto const log_target = parts.log_target;
    auto input
        = Element("div")
              .attribute("class", "input-container")
              .child(Element("div")
                         .attribute("class", "input-label")
                         .attribute("title", std::move(copy_input_title))
                         .on(EventType::Click,
                             [clipboard, input_text, log_target](
                                 Event&) { copy_text(clipboard, input_text, "input source", log_target); })
                         .child(component(notebook::label::InputLabelTag,
                             notebook::label::InputLabelIconProps { .cell_type = notebook::cell_type_of(cell.input),
                                 .schema_kind = notebook::schema_kind_of(cell.input) }))
                         .build())
              .child(Element("div").attribute("class", "input-block").inner_html(std::move(input_html)).build())
              .build();

    auto output_text = output_html(scope, record.raw_text);

    // An empty output is still built, only hidden. For raw_text "" one mode gives the class
    // "output-container is-hidden" and no hidden attribute; the other keeps the plain class and
    // sets hidden to true.
    bool const empty = record.raw_text.empty();
    Element output("div");
    if (parts.empty_output == EmptyOutput::HiddenClass)
        output.attribute("class", empty ? "output-container is-hidden" : "output-container ");
    else
        output.attribute("class", "output-container").attribute("hidden", empty);
    // The handler keeps its own copy of raw_text, because record is only a reference for the
    // length of this call. A tabindex of 0 puts the label in the keyboard focus order.
    output
        .child(Element("div")
                   .attribute("class", "output-label")
                   .attribute("title", std::move(copy_output_title))
                   .attribute("tabindex", reactive::AttributeValue(std::int64_t { 0 }))
                   .on(EventType::Click,
                       [clipboard, raw_text = record.raw_text, log_target](
                           Event&) { copy_text(clipboard, raw_text, "output content", log_target); })
                   .child(Element("button")
                              .attribute("class", "has-text-success")
                              .child(icon<tarn_ui::icon::bootstrap::CardText>())
                              .build())
                   .build())
        .child(
            Element("div").attribute("class", "output-block content").untrusted_html(std::move(output_text)).build());

    return Element("div")
        .attribute("class", "cell-record")
        .child(metadata.build())
        .child(std::move(input))
        .child(output.build())
        .build();
}

} // namespace vela_engine::view::record

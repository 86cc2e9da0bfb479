#include "vela_engine/view/notebook/label/output_label.hpp"

#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/output_display.hpp>
#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <fmt/format.h>

#include <string>

namespace vela_engine::view::notebook::label {

using vela_notebook::media::MediaType;
using vela_notebook::workspace::Workspace;

namespace {

    template<typename Shape> std::string icon()
    {
        return tarn_ui::icon::svg_icon_markup(tarn_ui::icon::shape_table[Shape::index]);
    }

    // The label's class, whose colour its button takes: the run is under way, ended with data, or ended with an
    // error.
    char const* state_class(vela_notebook::cell::Output const& output)
    {
        if (!output.completed)
            return "output-label has-text-info";
        return output.is_error() ? "output-label has-text-danger" : "output-label has-text-success";
    }

    // Copies the output of `cell_id` as it stands now; an output that is gone copies nothing.
    void copy_cell_output(Signal<Workspace> const& workspace, Signal<layout::ClipboardHandle> const& clipboard,
        tarn_core::uuid::Uuid cell_id)
    {
        auto const* output = workspace.peek().find_output(cell_id);
        if (!output)
            return;
        auto content = vela_notebook::cell::cell_output_raw_text(*output);
        vela_notebook::clipboard::HtmlContent html { std::move(content.html), std::move(content.plain) };
        vela_notebook::Result<void> copied;
        clipboard.update([&](layout::ClipboardHandle& handle) { copied = handle->copy(std::move(html)); });
        if (copied.is_error())
            layout::show_failure(
                label_target, "fail to copy output content to clipboard: " + copied.error().to_string());
    }

} // namespace

std::string output_label_icon_markup(MediaType media_type)
{
    namespace lucide = tarn_ui::icon::lucide;
    namespace bootstrap = tarn_ui::icon::bootstrap;
    namespace solid = tarn_ui::icon::font_awesome_solid;
    switch (media_type.kind()) {
    case MediaType::Document:
        return icon<bootstrap::JournalRichtext>();
    case MediaType::Hyperlink:
        return icon<solid::Link>();
    case MediaType::Image:
        return icon<solid::Image>();
    case MediaType::Audio:
        return icon<solid::Music>();
    case MediaType::Video:
        return icon<solid::Video>();
    case MediaType::Model:
        return icon<solid::Cubes>();
    case MediaType::Font:
        return icon<solid::Font>();
    case MediaType::List:
        return icon<lucide::Grid2x2>();
    case MediaType::Table:
        return icon<bootstrap::Table>();
    case MediaType::Dictionary:
        return icon<solid::Sitemap>();
    case MediaType::Slider:
        return icon<solid::Sliders>();
    case MediaType::InlineCode:
        return icon<solid::Code>();
    case MediaType::CodeBlock:
        return icon<lucide::SquareCode>();
    case MediaType::DateTime:
        return icon<solid::Clock>();
    case MediaType::Geography:
        return icon<solid::EarthAsia>();
    case MediaType::Math:
        return icon<solid::SquareRootVariable>();
    case MediaType::Chart:
        return icon<solid::ChartPie>();
    case MediaType::Text:
        return icon<bootstrap::CardText>();
    case MediaType::Binary:
        return icon<lucide::Binary>();
    case MediaType::Error:
        return icon<lucide::TriangleAlert>();
    case MediaType::Value:
        return icon<bootstrap::BracesAsterisk>();
    }
    tarn_core::unreachable();
}

Node OutputLabel(Scope& scope, OutputLabelProps const& props)
{
    auto clipboard = scope.use_context<Signal<layout::ClipboardHandle>>();
    auto workspace = scope.use_context<Signal<Workspace>>();
    auto const* output = layout::read_for_cell(layout::use_cell_revisions(scope), workspace, props.cell_id, true)
                             .find_output(props.cell_id);
    if (!output)
        return Node::placeholder();
    auto const media_type = output->media_type;

    auto title = TARN_MUST(view::localize("output-label.copy"));
    return Element("div")
        .attribute("class", state_class(*output))
        .attribute("title", std::move(title))
        .attribute("tabindex", "0")
        .on(EventType::Click,
            [workspace, clipboard, cell_id = props.cell_id](
                Event&) { copy_cell_output(workspace, clipboard, cell_id); })
        // The button and its icon are one piece of markup: the label hears the clicks, and a label that comes with
        // a run costs the page the one element. The colour is the label's: a run ending with the kind of output it
        // started with changes one class, and the page keeps the button and its icon as they are.
        .inner_html(fmt::format("<button>{}</button>", output_label_icon_markup(media_type)))
        .build();
}

} // namespace vela_engine::view::notebook::label

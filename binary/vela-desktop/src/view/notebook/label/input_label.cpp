/*
 * Draws the label of a cell's input: an icon chosen by cell type, inside a tag, inside a div that
 * hears the clicks. A click on an unlocked label calls the on_run handler, while a click on a
 * locked one copies the cell's source to the clipboard. Both forms share InputLabelIcon, but only
 * the locked one goes through InputLabelTag. The signals for theme, workspace and clipboard come
 * from the surrounding context.
 */
#include "vela_engine/view/notebook/label/input_label.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/notebook/cell_kind.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/schema/input.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/svg_icon.hpp>
#include <tarn_ui/typography/tag.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <string>

namespace vela_engine::view::notebook::label {

using tarn_ui::icon::SvgIcon;
using tarn_ui::icon::SvgIconProps;
using tarn_ui::typography::Tag;
using tarn_ui::typography::TagProps;
using vela_notebook::cell::CellType;
using vela_notebook::schema::SchemaKind;
using vela_notebook::workspace::Workspace;

namespace {

    template<typename Shape> Node icon()
    {
        return component(&SvgIcon<Shape>, SvgIconProps::build());
    }

    Node schema_icon(std::uint8_t schema_kind)
    {
        namespace bootstrap = tarn_ui::icon::bootstrap;
        namespace solid = tarn_ui::icon::font_awesome_solid;
        // The kind arrives as a plain byte, so the cast may give a value that no case names; such
        // a value leaves the switch, as Config and Batch do, and reaches the last return.
        switch (static_cast<SchemaKind>(schema_kind)) {
        case SchemaKind::Http:
            return icon<bootstrap::Globe>();
        case SchemaKind::Arxiv:
        case SchemaKind::Inspirehep:
        case SchemaKind::Rss:
            return icon<solid::Rss>();
        case SchemaKind::Storage:
            return icon<solid::HardDrive>();
        case SchemaKind::Config:
        case SchemaKind::Batch:
            break;
        }
        // Codes outside the named kinds show as a configuration too.
        return icon<bootstrap::Gear>();
    }

    // Copies the source of the locked cell `cell_id` as it stands now; a cell that is gone copies nothing.
    void copy_cell_source(Signal<Workspace> const& workspace, Signal<layout::ClipboardHandle> const& clipboard,
        tarn_core::uuid::Uuid cell_id)
    {
        // The workspace is looked up at the click, not when the label was drawn, so later edits
        // are in the copy. The handler only peeks, as it has nothing to redraw.
        auto const& notebook = workspace.peek().notebook_of_cell(cell_id);
        auto const found = notebook.cells().find(cell_id);
        if (found == notebook.cells().end())
            return;
        // The source goes into the second field, the plain text; the first, for HTML, gets no
        // content.
        vela_notebook::clipboard::HtmlContent content { std::string(), std::string(found->second.input.source()) };
        vela_notebook::Result<void> copied;
        // The result is carried out through the captured variable, so a failure is shown only
        // after the update of the clipboard signal has ended.
        clipboard.update([&](layout::ClipboardHandle& handle) { copied = handle->copy(std::move(content)); });
        if (copied.is_error())
            layout::show_failure(label_target, "fail to copy input source to clipboard: " + copied.error().to_string());
    }

} // namespace

Node InputLabelIcon(Scope&, InputLabelIconProps const& props)
{
    namespace bootstrap = tarn_ui::icon::bootstrap;
    namespace solid = tarn_ui::icon::font_awesome_solid;
    namespace brands = tarn_ui::icon::font_awesome_brands;
    // This check must stay ahead of the switch: a code at or past CellType::count matches no case
    // there and would run into unreachable().
    if (props.cell_type.code() >= CellType::count)
        return icon<solid::Code>();
    switch (props.cell_type.kind()) {
    case CellType::Auto:
    case CellType::Raw:
    case CellType::Vela:
        return icon<solid::Code>();
    case CellType::Markdown:
        return icon<bootstrap::Markdown>();
    case CellType::Typst:
        return icon<bootstrap::Newspaper>();
    case CellType::Command:
        return icon<solid::Terminal>();
    case CellType::File:
        return icon<bootstrap::FileText>();
    case CellType::Web:
        return icon<bootstrap::Globe>();
    case CellType::Chat:
        return icon<bootstrap::ChatDots>();
    case CellType::Sql:
        return icon<solid::Database>();
    case CellType::Python:
        return icon<brands::Python>();
    case CellType::JavaScript:
        return icon<brands::Js>();
    case CellType::Schema:
        // The schema kind matters for this case alone; for other cell types it is ignored.
        return schema_icon(props.schema_kind);
    case CellType::Value:
        return icon<bootstrap::Braces>();
    }
    tarn_core::unreachable();
}

// The tag of a locked label. Reading the theme signal here ties the tag to it, so a switch of
// theme redraws the tag with the other colour.
Node InputLabelTag(Scope& scope, InputLabelIconProps const& props)
{
    auto const mode = scope.use_context<Signal<tarn_ui::ThemeMode>>().read();
    return component(Tag,
        TagProps { .hoverable = true,
            .color = mode == tarn_ui::ThemeMode::Dark ? "dark" : "light",
            .children = component(InputLabelIcon, props) });
}

Node InputLabel(Scope& scope, InputLabelProps const& props)
{
    // All three contexts are fetched before the branch on locked, so these calls run in the same
    // order at each render, whichever form is drawn.
    auto clipboard = scope.use_context<Signal<layout::ClipboardHandle>>();
    auto workspace = scope.use_context<Signal<Workspace>>();
    auto theme = scope.use_context<Signal<tarn_ui::ThemeMode>>();
    InputLabelIconProps const icon_props { props.cell_type, props.schema_kind };

    if (props.locked) {
        auto title = TARN_MUST(view::localize("input-label.copy"));
        // The handler captures the signals and the cell's id by value, since it runs long after
        // this call has returned and its props reference is gone.
        return Element("div")
            .attribute("class", "input-label")
            .attribute("title", std::move(title))
            .on(EventType::Click,
                [workspace, clipboard, cell_id = props.cell_id](
                    Event&) { copy_cell_source(workspace, clipboard, cell_id); })
            .child(component(InputLabelTag, icon_props))
            .build();
    }

    // The title for running names the cell type, so its message takes an argument; the title for
    // copying above takes none.
    tarn_core::i18n::Arguments arguments { { "cell-type", std::string(cell_type_display_name(props.cell_type)) } };
    auto title = TARN_MUST(view::localize("input-label.run", std::move(arguments)));
    auto tag = TagProps { .hoverable = true, .color = "link", .children = component(InputLabelIcon, icon_props) };
    // The theme is read only on this path, as the locked form leaves it to InputLabelTag. The
    // "link" colour stays in both themes, and outside the dark one the "light" modifier is added
    // to it.
    if (theme.read() != tarn_ui::ThemeMode::Dark)
        tag.second_modifier = "light";
    // The handler keeps its own copy of on_run and calls it with an empty value: a click says only
    // that the cell should run, and the owner of the handler decides how.
    return Element("div")
        .attribute("class", "input-label")
        .attribute("title", std::move(title))
        .on(EventType::Click, [on_run = props.on_run](Event&) { on_run(std::monostate {}); })
        .child(component(Tag, std::move(tag)))
        .build();
}

} // namespace vela_engine::view::notebook::label

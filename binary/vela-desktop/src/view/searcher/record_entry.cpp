/*
 * Draws one found record as a card whose source line can open the place the record came from.
 * RecordEntry gathers the workspace, the clipboard and the answer whether the record's file
 * exists, then hands a finished source node to the shared card renderer. A click on that node
 * spawns a task which opens the notebook URL or the file in the workspace.
 */
#include "vela_engine/view/searcher/record_entry.hpp"

#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/reactive/task.hpp>

#include <fmt/format.h>

#include <string>
#include <utility>

namespace vela_engine::view::searcher {

using vela_notebook::workspace::Workspace;

namespace {

    // The icon is a template argument because each shape is a component type of its own. The tag
    // tells whether the line is a link: callers pass "a" when they attach a click handler and
    // "span" when they do not.
    template<typename Shape> Element source_line(std::string tag, std::string text)
    {
        Element line(std::move(tag));
        line.attribute("class", "mr-3")
            .child(component(tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps::build()))
            .child(Element("span").child(Node::text(std::move(text))).build());
        return line;
    }

    // Read on a worker; a failure is shown.
    void open_record_url(Scope& scope, Signal<Workspace> const& workspace, std::string const& url)
    {
        // Text that does not parse as a URL ends the click here, with no task and no message.
        if (tarn_core::http::parse_url(url).is_error())
            return;
        // The opening is built at the click, before the task runs. Captures of a coroutine lambda
        // live in the lambda object, not in the coroutine frame, so that object has to last until
        // the task ends.
        scope.spawn([opening = layout::opening_of(scope, workspace, searcher_target), url]() -> reactive::Task<void> {
            co_await layout::open_document_in_workspace(opening, url);
        });
    }

    void open_record_file(Scope& scope, Signal<Workspace> const& workspace, std::string const& path)
    {
        scope.spawn([opening = layout::opening_of(scope, workspace, searcher_target), path]() -> reactive::Task<void> {
            co_await layout::open_in_workspace(opening, path);
        });
    }

    // A notebook URL wins over a file path: a record with both shows just the URL. With neither,
    // the node stays empty.
    Node record_source(
        Scope& scope, Signal<Workspace> const& workspace, model::record::Record const& record, bool file_exists)
    {
        if (!record.notebook_url.empty()) {
            return source_line<tarn_ui::icon::bootstrap::Globe>("a", record.notebook_url)
                .on(EventType::Click,
                    [&scope, workspace, url = record.notebook_url](Event&) { open_record_url(scope, workspace, url); })
                .build();
        }
        if (record.file_path.empty())
            return Node();
        // A missing file keeps its path visible, but as plain text that cannot be clicked.
        if (!file_exists)
            return source_line<tarn_ui::icon::lucide::HardDrive>("span", record.file_path).build();
        return source_line<tarn_ui::icon::lucide::HardDrive>("a", record.file_path)
            .on(EventType::Click,
                [&scope, workspace, path = record.file_path](Event&) { open_record_file(scope, workspace, path); })
            .build();
    }

} // namespace

Node RecordEntry(Scope& scope, record::RecordEntryProps const& props)
{
    auto workspace = scope.use_context<Signal<Workspace>>();
    // Until the check has an answer the file counts as missing, so the path may first appear as
    // text and then turn into a link.
    bool const file_exists = view::user::use_path_exists(scope, props.record.file_path).value_or(false);
    return record::render_record_card(scope, props.record,
        record::CardParts {
            .source = record_source(scope, workspace, props.record, file_exists),
            .empty_output = record::EmptyOutput::HiddenAttribute,
            .log_target = searcher_target,
            .clipboard = scope.use_context<record::ClipboardSignal>(),
        });
}

} // namespace vela_engine::view::searcher

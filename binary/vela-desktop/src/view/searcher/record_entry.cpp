#include <vela_engine/view/searcher/record_entry.hpp>

#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace vela_engine::view::searcher {

using platform::reactive::component;
using platform::reactive::Element;
using platform::reactive::EventType;
using platform::reactive::Node;
using platform::reactive::Signal;
using vela_notebook::workspace::Workspace;

namespace {

    bool path_exists(std::string const& path)
    {
        std::error_code error;
        auto const status = std::filesystem::status(path, error);
        return !error && std::filesystem::exists(status);
    }

    template<typename Shape> Element source_line(std::string tag, std::string text)
    {
        Element line(std::move(tag));
        line.attribute("class", "mr-3")
            .child(component(tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps::build()))
            .child(Element("span").child(Node::text(std::move(text))).build());
        return line;
    }

    void open_record_url(Signal<Workspace> const& workspace, std::string const& url)
    {
        if (tarn_core::http::parse_url(url).is_error())
            return;
        workspace.update([&](Workspace& state) {
            auto opened = state.open_document(url);
            if (opened.is_error())
                TARN_ERROR(
                    searcher_target, { "message", fmt::format("fail to read a URL: {}", opened.error().message()) });
        });
    }

    void open_record_file(Signal<Workspace> const& workspace, std::string const& path)
    {
        workspace.update([&](Workspace& state) {
            auto opened = state.open_file(path);
            if (opened.is_error())
                TARN_ERROR(
                    searcher_target, { "message", fmt::format("fail to read a file: {}", opened.error().message()) });
        });
    }

    Node record_source(Signal<Workspace> const& workspace, model::record::Record const& record)
    {
        if (!record.notebook_url.empty()) {
            return source_line<tarn_ui::icon::bootstrap::Globe>("a", record.notebook_url)
                .on(EventType::Click,
                    [workspace, url = record.notebook_url](
                        platform::reactive::Event&) { open_record_url(workspace, url); })
                .build();
        }
        if (record.file_path.empty())
            return Node();
        if (!path_exists(record.file_path))
            return source_line<tarn_ui::icon::lucide::HardDrive>("span", record.file_path).build();
        return source_line<tarn_ui::icon::lucide::HardDrive>("a", record.file_path)
            .on(EventType::Click,
                [workspace, path = record.file_path](platform::reactive::Event&) { open_record_file(workspace, path); })
            .build();
    }

} // namespace

Node RecordEntry(platform::reactive::Scope& scope, record::RecordEntryProps const& props)
{
    auto workspace = scope.use_context<Signal<Workspace>>();
    return record::render_record_card(props.record,
        record::CardParts {
            .source = record_source(workspace, props.record),
            .empty_output = record::EmptyOutput::HiddenAttribute,
            .log_target = searcher_target,
            .clipboard = scope.use_context<record::ClipboardSignal>(),
        });
}

} // namespace vela_engine::view::searcher

#pragma once

// Test support for the explorer views: fake explorer services that record what they are asked (from worker threads)
// and answer as the test says, a provider that places them above the view, and waiting for worker results.

#include "project_paths.hpp"
#include "support/layout_host.hpp"
#include "view/view_support.hpp"

#include <vela_engine/view/explorer/services.hpp>

#include <tarn_ui/icon/shapes.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/capture.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::testing::explorer_views {

/// What the fake services were asked, and how they answer.
struct ServiceCalls {
    std::mutex mutex;
    std::vector<std::filesystem::path> working_dirs;
    std::vector<std::pair<std::filesystem::path, service::activity::Panel>> file_statuses;
    std::vector<std::filesystem::path> opened;
    int recent_loads = 0;
    /// While set, a recent-folders load waits for it before it answers.
    std::optional<std::shared_future<void>> hold_recent;
    bool fail = false;
    std::vector<service::activity::RecentFolder> recent;

    std::size_t working_dir_count()
    {
        std::scoped_lock lock(mutex);
        return working_dirs.size();
    }
    std::size_t file_status_count()
    {
        std::scoped_lock lock(mutex);
        return file_statuses.size();
    }
};

inline view::explorer::ExplorerServices fake_services(std::shared_ptr<ServiceCalls> calls)
{
    auto answer = [calls]() -> tarn_core::Result<void> {
        if (calls->fail)
            return tarn_core::error::Error("database is locked");
        return {};
    };
    view::explorer::ExplorerServices services;
    services.device_id = "ABCDEF0123456789";
    services.record_working_dir = [calls, answer](std::filesystem::path const& folder) {
        std::scoped_lock lock(calls->mutex);
        calls->working_dirs.push_back(folder);
        return answer();
    };
    services.record_file_status = [calls, answer](std::filesystem::path const& file, service::activity::Panel panel) {
        std::scoped_lock lock(calls->mutex);
        calls->file_statuses.emplace_back(file, panel);
        return answer();
    };
    services.list_recent_folders = [calls]() -> tarn_core::Result<std::vector<service::activity::RecentFolder>> {
        auto const hold = [&] {
            std::scoped_lock lock(calls->mutex);
            return calls->hold_recent;
        }();
        if (hold)
            hold->wait();
        std::scoped_lock lock(calls->mutex);
        ++calls->recent_loads;
        if (calls->fail)
            return tarn_core::error::Error("database is locked");
        return calls->recent;
    };
    services.open_with_system = [calls, answer](std::filesystem::path const& path) {
        std::scoped_lock lock(calls->mutex);
        calls->opened.push_back(path);
        return answer();
    };
    return services;
}

struct ServicesProviderProps {
    platform::reactive::Node child;
    view::explorer::ExplorerServices services;

    bool operator==(ServicesProviderProps const&) const = default;
};

inline platform::reactive::Node ServicesProvider(platform::reactive::Scope& scope, ServicesProviderProps const& props)
{
    scope.provide_context(props.services);
    return props.child;
}

/// Makes the process find the shipped localisation files (the views translate through the process's bundles),
/// unless the project folder was given already; to be called before anything reads the project folder.
inline bool use_source_project_dir()
{
    ::setenv("TARN_MANIFEST_DIR", PROJECT_SOURCE_ROOT, 0);
    return true;
}

/// A view below the layout's state and fake explorer services.
class ExplorerHost {
public:
    explicit ExplorerHost(platform::reactive::Node view, std::function<void(view::layout::LayoutSeed&)> adjust = {})
        : m_project_dir(use_source_project_dir())
        , calls(std::make_shared<ServiceCalls>())
        , host(platform::reactive::component(&ServicesProvider,
                   ServicesProviderProps { .child = std::move(view), .services = fake_services(calls) }),
              std::move(adjust))
    {
    }

    platform::reactive::TestPage& page() { return host.page(); }
    std::string html() { return page().render_to_html(); }
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace() { return host.contexts().workspace; }

    /// Runs what workers post back until `done()` holds, for a few seconds at most.
    bool settle_until(std::function<bool()> const& done) { return run_until(page(), done); }
    /// Waits for the jobs handed to the workers so far (the folders' listings) and settles.
    void settle() { drain_workers(page()); }

private:
    bool m_project_dir;

public:
    std::shared_ptr<ServiceCalls> calls;
    testing::LayoutHost host;
};

/// The first element of `selector` whose text is `text`, in page order; null when none.
inline platform::reactive::FakeNode* find_entry(
    platform::reactive::TestPage& page, std::string_view selector, std::string_view text)
{
    for (auto* node : page.page().query_all(selector)) {
        if (node->text_content() == text)
            return node;
    }
    return nullptr;
}

/// Whether the markup draws the shape (a reference to its symbol, whole, so a square is not found in a checked
/// square).
template<typename Shape> bool draws(std::string const& html)
{
    auto const drawing = ">" + tarn_ui::icon::symbol_reference(tarn_ui::icon::shape_table[Shape::index]) + "</svg>";
    return html.find(drawing) != std::string::npos;
}

/// The messages of the error events of `target`.
inline std::vector<std::string> error_messages(tarn_core::trace::CaptureSink const& sink, std::string_view target)
{
    std::vector<std::string> messages;
    for (auto const& event : sink.events_of(target)) {
        if (event.level == tarn_core::trace::Level::Error)
            messages.push_back(event.field("message").value_or(""));
    }
    return messages;
}

} // namespace vela_engine::testing::explorer_views

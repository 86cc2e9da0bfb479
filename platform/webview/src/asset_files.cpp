#include "platform/webview/asset_files.hpp"

#include "platform/webview/file_access.hpp"

#include <gio/gio.h>

#include <atomic>
#include <map>
#include <utility>

namespace platform::webview {

namespace {

    std::atomic<std::uint64_t> g_reads { 0 };
    thread_local std::uint64_t t_reads = 0;

} // namespace

struct AssetFiles::State {
    // What one read carries to its worker and back.
    struct Reading {
        std::shared_ptr<State> state;
        std::filesystem::path path;
        bool keep = false;
        std::function<void(std::optional<Served>)> done;
        std::optional<Served> served;
    };

    TypeOf type_of = nullptr;
    // On the main context's thread only.
    std::map<std::filesystem::path, Served> kept;
    std::size_t kept_bytes = 0;
};

AssetFiles::AssetFiles(TypeOf type_of)
    : m_state(std::make_shared<State>())
{
    m_state->type_of = type_of;
}

void AssetFiles::read(std::filesystem::path const& path, bool keep, std::function<void(std::optional<Served>)> done)
{
    if (keep) {
        if (auto found = m_state->kept.find(path); found != m_state->kept.end()) {
            done(found->second);
            return;
        }
    }
    using Reading = State::Reading;
    auto* reading = new Reading { m_state, path, keep, std::move(done), std::nullopt };
    // The task's callback runs on the thread-default main context of this thread, where the request came.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            auto* data = static_cast<Reading*>(g_task_get_task_data(G_TASK(result)));
            if (data->served && data->keep) {
                auto& state = *data->state;
                auto const size = data->served->body->size();
                if (!state.kept.contains(data->path) && state.kept_bytes + size <= kept_budget) {
                    state.kept.emplace(data->path, *data->served);
                    state.kept_bytes += size;
                }
            }
            // Called and let go here: the task's data may go on the worker's thread, and what `done` holds (a
            // request's responder) belongs to this one.
            auto done = std::move(data->done);
            done(std::move(data->served));
        },
        nullptr);
    g_task_set_task_data(
        task, reading, +[](gpointer data) { delete static_cast<Reading*>(data); });
    g_task_run_in_thread(
        task, +[](GTask* running, gpointer, gpointer data, GCancellable*) {
            auto* reading = static_cast<Reading*>(data);
            ++t_reads;
            g_reads.fetch_add(1, std::memory_order_relaxed);
            auto body = read_file_bytes(reading->path);
            if (!body.is_error()) {
                auto type = reading->state->type_of(reading->path, body.value());
                reading->served = Served { std::make_shared<std::vector<std::uint8_t> const>(body.release_value()),
                    std::move(type) };
            }
            g_task_return_boolean(running, TRUE);
        });
    g_object_unref(task);
}

AssetFiles::Reads AssetFiles::reads()
{
    return Reads { g_reads.load(std::memory_order_relaxed), t_reads };
}

} // namespace platform::webview

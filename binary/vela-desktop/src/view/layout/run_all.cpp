#include <vela_engine/view/layout/run_all.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>

#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vela_engine::view::layout {

namespace {

    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::workspace::Workspace;

    // The notebook the run goes through; null once it is closed.
    template<typename Open> auto* notebook_with_id(Open& workspace, CellId notebook_id)
    {
        if (workspace.auxiliary.notebook_id == notebook_id)
            return &workspace.auxiliary;
        for (std::size_t index = 0; auto* notebook = workspace.notebook_at(index); ++index) {
            if (notebook->notebook_id == notebook_id)
                return notebook;
        }
        return static_cast<decltype(workspace.notebook_at(0))>(nullptr);
    }

    enum class Waited : std::uint8_t { Arrived, CellGone };

    // Whether the output the run waits for has arrived; none while it has not.
    std::optional<Waited> wait_state(Workspace const& workspace, CellId notebook_id, CellId cell_id)
    {
        auto const* notebook = notebook_with_id(workspace, notebook_id);
        if (!notebook || !notebook->find_cell(cell_id))
            return Waited::CellGone;
        auto const* output = notebook->find_output(cell_id);
        if (!output || output->completed)
            return Waited::Arrived;
        return std::nullopt;
    }

    // A pause of the run until the workspace is next written (the window's drain storing a result, a cell deleted, the
    // notebook closed) or `run_all_recheck_interval` has passed; the run then looks again at what it waits for. The
    // write is heard inside its notification, and the run goes on once the write is over.
    class WorkspaceWrite final : public reactive::detail::Observer {
    public:
        WorkspaceWrite(reactive::Signal<Workspace> const& workspace, reactive::UiLoop& loop)
            : m_workspace(workspace)
            , m_loop(loop)
        {
        }
        WorkspaceWrite(WorkspaceWrite const&) = delete;
        WorkspaceWrite& operator=(WorkspaceWrite const&) = delete;
        ~WorkspaceWrite() override { stop_waiting(); }

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_waiting->handle = handle;
            m_workspace.watch(*this);
            m_timer = m_loop.start_timer(run_all_recheck_interval, [waiting = m_waiting] { resume(*waiting); });
        }
        void await_resume() { stop_waiting(); }

        void on_source_changed() override
        {
            clear_sources();
            // A run destroyed before the posted work comes leaves nothing to resume.
            m_loop.post([waiting = std::weak_ptr(m_waiting)] {
                if (auto const held = waiting.lock())
                    resume(*held);
            });
        }

    private:
        struct Waiting {
            std::coroutine_handle<> handle;
        };

        static void resume(Waiting& waiting)
        {
            if (auto const handle = std::exchange(waiting.handle, {}))
                handle.resume();
        }

        void stop_waiting()
        {
            if (m_timer != 0)
                m_loop.cancel_timer(std::exchange(m_timer, 0));
            clear_sources();
        }

        reactive::Signal<Workspace> m_workspace;
        reactive::UiLoop& m_loop;
        std::shared_ptr<Waiting> m_waiting = std::make_shared<Waiting>();
        reactive::TimerId m_timer = 0;
    };

    void start_for(Scope& scope, Signal<Workspace> const& workspace, vela_notebook::cell::EvaluationService& service,
        CellId notebook_id)
    {
        scope.spawn([workspace, &service, notebook_id, loop = &scope.loop()] {
            return run_all_cells(workspace, service, notebook_id, *loop);
        });
    }

} // namespace

reactive::Task<void> run_all_cells(Signal<Workspace> workspace, vela_notebook::cell::EvaluationService& service,
    CellId notebook_id, reactive::UiLoop& loop)
{
    auto const stop = service.start_sequence(notebook_id);
    std::vector<CellId> ids;
    if (auto const* notebook = notebook_with_id(workspace.peek(), notebook_id))
        ids = notebook->cell_order();
    std::size_t next = 0;
    while (next < ids.size()) {
        // One stretch of cells in one write of the workspace, ended early by a cell whose output comes later.
        std::optional<CellId> awaited;
        bool closed = false;
        auto const started = std::chrono::steady_clock::now();
        workspace.update([&](Workspace& open) {
            auto* notebook = notebook_with_id(open, notebook_id);
            if (!notebook) {
                closed = true;
                return;
            }
            while (next < ids.size() && !awaited) {
                auto const cell_id = ids[next++];
                if (notebook->execute_cell_in_order(cell_id, service))
                    awaited = cell_id;
                if (std::chrono::steady_clock::now() - started >= run_all_slice)
                    break;
            }
        });
        if (closed)
            co_return;
        if (awaited) {
            for (;;) {
                co_await WorkspaceWrite(workspace, loop);
                if (stop.stop_requested())
                    co_return;
                auto const state = wait_state(workspace.peek(), notebook_id, *awaited);
                if (state == Waited::CellGone)
                    co_return;
                if (state)
                    break;
            }
        } else {
            // The window's turn: events, the flush of what the stretch changed.
            co_await reactive::sleep_for(loop, std::chrono::milliseconds(0));
        }
        if (stop.stop_requested())
            co_return;
    }
    workspace.update([&](Workspace& open) {
        if (auto* notebook = notebook_with_id(open, notebook_id))
            notebook->start_pending_cells(service);
    });
}

void start_run_all(Scope& scope, Signal<Workspace> const& workspace, vela_notebook::cell::EvaluationService& service)
{
    start_for(scope, workspace, service, workspace.peek().active_notebook().notebook_id);
}

void start_auxiliary_run_all(
    Scope& scope, Signal<Workspace> const& workspace, vela_notebook::cell::EvaluationService& service)
{
    start_for(scope, workspace, service, workspace.peek().auxiliary.notebook_id);
}

} // namespace vela_engine::view::layout

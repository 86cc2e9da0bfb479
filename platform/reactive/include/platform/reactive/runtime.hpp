#pragma once

#include "platform/reactive/block_pool.hpp"
#include "platform/reactive/id_table.hpp"
#include "platform/reactive/node.hpp"
#include "platform/reactive/node_arena.hpp"
#include "platform/reactive/page_request.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/ui_loop.hpp"
#include "platform/reactive/worker_pool.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::reactive {

namespace detail {
    struct LiveNode;
    // How the runtime's tables read a mounted node's id: the page's id of its element, the id of its instance.
    struct PageIdOf {
        static std::uint64_t id(LiveNode const& node);
    };
    struct InstanceIdOf {
        static std::uint64_t id(LiveNode const& node);
    };
} // namespace detail

/// Where the runtime sends its messages for the page (batches of DOM operations). Called on the UI thread; a host
/// carries the text to its page in order.
class PageConnection {
public:
    virtual ~PageConnection() = default;
    virtual void send(std::string message) = 0;
    /// Whether the host evaluates scripts itself (a web view's privileged call, outside the page's
    /// Content-Security-Policy) rather than the page runtime.
    virtual bool evaluates_scripts() const { return false; }
    /// Evaluates the script of a request when `evaluates_scripts()`; the host hands the answer to the runtime
    /// later as an "answer" message.
    virtual void evaluate(std::uint64_t request, std::string const& script)
    {
        (void)request;
        (void)script;
    }
};

/// Counters of the runtime's work, for tests and the benchmark.
struct RuntimeStatistics {
    std::uint64_t flushes = 0;
    std::uint64_t renders = 0;
    std::uint64_t batches_sent = 0;
    std::uint64_t last_batch_bytes = 0;
    std::uint64_t last_batch_operations = 0;
    std::uint64_t dropped_events = 0;
};

/// The reactive UI runtime of one page: it owns the component tree and its virtual DOM, renders dirty components
/// at each flush, diffs the result into one batch of DOM operations for the page, and routes the page's events to
/// the listeners. UI thread only, except where a function says otherwise.
class Runtime final : private detail::ResourceRestarter, private detail::StaleMemoListener {
public:
    /// Nothing renders until the page reports that it is ready. The loop and the page connection outlive the
    /// runtime; the thread that makes the runtime is its UI thread (debug builds assert it).
    Runtime(UiLoop& loop, PageConnection& page, Node root);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    /// Handles one message of the page: "ready" (first load or reload: the page gets a full build), "event"
    /// (routed to the listeners of the target and, for bubbling events, of its ancestors) or "answer". Malformed
    /// messages and events for unknown elements or listeners are dropped.
    void receive(std::string_view message);

    /// Renders every dirty component and sends the batch of changes. Normally scheduled on the loop by writes.
    void flush();

    /// Delivers the answer to a request from a host that handles it itself (see `PageConnection::evaluate`); an
    /// unknown or cancelled request is ignored.
    void answer(std::uint64_t request, PageAnswer answer) { handle_answer(request, std::move(answer)); }

    /// Asks the page to evaluate `script` (a function body whose return value is the answer, as JSON).
    PageRequest evaluate(std::string script);

    /// Where render failures are reported, one line each: a failure caught by an error boundary once, one without
    /// a boundary once until that component renders successfully again. Standard error unless replaced.
    void set_error_log(std::function<void(std::string_view)> log) { m_error_log = std::move(log); }

    /// The pool that components' work off the UI thread runs on (`Scope::run_on_worker`); it outlives the runtime.
    void set_worker_pool(WorkerPool& pool) { m_worker_pool = &pool; }
    WorkerPool* worker_pool() const { return m_worker_pool; }

    /// The location path that the page reported when it became ready ("/" before that).
    std::string const& location() const { return m_location; }
    bool page_ready() const { return m_page_ready; }
    UiLoop& loop() const { return m_loop; }
    RuntimeStatistics const& statistics() const { return m_statistics; }

    // Used by scopes and page requests.
    void mark_dirty(Scope& scope);
    std::uint64_t start_request(PageRequest::Kind kind, std::uint64_t element, std::string const& script,
        std::function<void(PageAnswer)> on_answer);
    void cancel_request(std::uint64_t request);
    detail::ResourceRestarter& restarter() { return *this; }
    std::uint64_t add_document_listener(std::function<void(Event&)> callback, std::vector<std::string> prevented_keys);
    void update_document_listener(
        std::uint64_t listener, std::function<void(Event&)> callback, std::vector<std::string> prevented_keys);
    void remove_document_listener(std::uint64_t listener);

private:
    friend class Scope;
    struct Batch;

    void queue_restart(std::weak_ptr<detail::Restartable> resource) override;
    void on_stale_memo() override { schedule_flush(); }
    void schedule_flush();
    void handle_ready(std::string path);
    void handle_event(std::string_view name, std::uint64_t id, std::uint64_t sequence, void const* data);
    void handle_answer(std::uint64_t request, PageAnswer answer);
    void run_flush(Batch& batch);
    void send_batch(Batch& batch);
    void fire_mounted(std::vector<std::uint64_t> const& elements);
    // Hands a key-down to the document's listeners; whether any heard it.
    bool dispatch_to_document(Event const& event);

    // Tree work (runtime.cpp).
    std::unique_ptr<detail::LiveNode> create(detail::LiveNode* parent, Scope* owner, Node const& node, Batch& batch);
    void update(std::unique_ptr<detail::LiveNode>& slot, Node const& node, Batch& batch);
    void update_element(detail::LiveNode& live, Node const& node, Batch& batch);
    void update_children(detail::LiveNode& container, std::span<Node const> fresh, Batch& batch);
    void update_children_keyed(detail::LiveNode& container, std::span<Node const> fresh, Batch& batch);
    void update_children_by_position(detail::LiveNode& container, std::span<Node const> fresh, Batch& batch);
    void rerender(detail::LiveNode& live, Batch& batch);
    Node render(Scope& scope);
    void report_failure(Scope& scope, std::string const& message);
    void remove(std::unique_ptr<detail::LiveNode> live, Batch& batch);
    void forget(detail::LiveNode& live);
    void insert_before(detail::LiveNode& live, std::uint64_t parent, std::uint64_t before, Batch& batch);
    void emit_create(detail::LiveNode& live, Batch& batch, bool rebuild);
    void emit_property(detail::LiveNode const& live, Attribute const& attribute, Batch& batch);
    std::uint64_t dom_parent_of(detail::LiveNode const& live) const;
    std::uint64_t next_dom_sibling(detail::LiveNode const& live) const;

    // Lets go of the runtime's hold on its arena, which stays as long as nodes its renders made.
    struct ArenaRelease {
        void operator()(detail::NodeArena* arena) const { arena->release(); }
    };

    // First, so that it goes last: the virtual nodes that renders make.
    std::unique_ptr<detail::NodeArena, ArenaRelease> m_node_arena;
    UiLoop& m_loop;
    PageConnection& m_page;
    Node m_root_node;
    // Before the tree, which they outlive: the mounted nodes and the component instances, each in the order they
    // were made.
    detail::BlockPool m_node_pool;
    detail::BlockPool m_scope_pool;
    std::unique_ptr<detail::LiveNode> m_root;
    std::string m_location = "/";
    bool m_page_ready = false;
    bool m_flush_scheduled = false;
    std::uint64_t m_next_dom_id = 1;
    std::uint64_t m_next_scope_id = 1;
    std::uint64_t m_next_request = 1;
    detail::IdTable<detail::LiveNode, detail::PageIdOf> m_elements;
    detail::IdTable<detail::LiveNode, detail::InstanceIdOf> m_scopes;
    // The last input event the runtime has handled, for each element that had one.
    std::unordered_map<std::uint64_t, std::uint64_t> m_input_sequences;
    std::vector<std::uint64_t> m_dirty;
    std::vector<std::weak_ptr<detail::Restartable>> m_restarts;
    std::unordered_map<std::uint64_t, std::function<void(PageAnswer)>> m_requests;
    // Key-down listeners at document level, in the order they were mounted; the page prevents the union of their
    // chords.
    struct DocumentListener {
        std::uint64_t id;
        std::function<void(Event&)> callback;
        std::vector<std::string> prevented_keys;
    };
    std::vector<DocumentListener> m_document_listeners;
    std::uint64_t m_next_document_listener = 1;
    bool m_document_listeners_changed = false;
    // Requests (focus, eval) waiting for the next batch, sent after its DOM operations.
    struct PendingRequest {
        std::uint64_t request;
        PageRequest::Kind kind;
        std::uint64_t element;
        std::string script;
    };
    std::vector<PendingRequest> m_pending_requests;
    std::function<void(std::string_view)> m_error_log;
    WorkerPool* m_worker_pool = nullptr;
    RuntimeStatistics m_statistics;
    std::shared_ptr<bool> m_alive;
    std::thread::id m_thread;
};

} // namespace platform::reactive

#pragma once

#include "platform/reactive/fake_page.hpp"
#include "platform/reactive/manual_loop.hpp"
#include "platform/reactive/node.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/reactive/worker_pool.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace platform::reactive {

/// A runtime on a manual loop with a fake page and a worker pool of two threads, loaded and settled: the harness for
/// component tests.
class TestPage {
public:
    explicit TestPage(Node root, std::string const& path = "/");

    /// Runs every posted piece of work (page messages, flushes) until none is left.
    void settle() { m_loop.run_pending(); }
    /// Moves the virtual clock, firing due timers, and settles.
    void advance(std::chrono::milliseconds duration) { m_loop.advance(duration); }
    /// The page's markup after settling.
    std::string render_to_html();

    FakeNode* query(std::string_view selector) { return m_page.query(selector); }

    ManualLoop& loop() { return m_loop; }
    FakePage& page() { return m_page; }
    Runtime& runtime() { return m_runtime; }

private:
    ManualLoop m_loop;
    // After the loop: the pool's threads are joined before the loop they post to goes.
    WorkerPool m_workers { 2 };
    FakePage m_page;
    Runtime m_runtime;
};

} // namespace platform::reactive

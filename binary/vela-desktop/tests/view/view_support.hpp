#pragma once

// Test support for the views over `LayoutHost`: a view mounted only once the test has set up the shared state, and
// waiting for the work of worker threads.

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/test_page.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::testing {

struct MountedProps {
    platform::reactive::Signal<bool> shown;
    platform::reactive::Node child;
};

/// `props.child` while `props.shown` holds.
inline platform::reactive::Node Mounted(platform::reactive::Scope&, MountedProps const& props)
{
    return props.shown.read() ? props.child : platform::reactive::Node();
}

/// Runs the page's loop until `done()` holds, waiting for worker results; false when it did not within `turns` waits
/// of 20 ms (a few seconds by default; a test that expects nothing to happen waits less).
inline bool run_until(platform::reactive::TestPage& page, std::function<bool()> const& done, int turns = 500)
{
    for (int turn = 0; turn < turns && !done(); ++turn)
        page.loop().wait_and_run(std::chrono::milliseconds(20));
    page.settle();
    return done();
}

} // namespace vela_engine::testing

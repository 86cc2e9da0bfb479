#pragma once

// Test support for the views over `LayoutHost`: a view mounted only once the test has set up the shared state, a
// clipboard that records what it is given or refuses it, and waiting for the work of worker threads.

#include <vela_notebook/clipboard.hpp>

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

/// A system clipboard that keeps every text it is given, or refuses with `refusal` when one is set.
class TextListClipboard final : public vela_notebook::clipboard::SystemClipboard {
public:
    TextListClipboard(std::shared_ptr<std::vector<std::string>> texts, std::optional<std::string> refusal)
        : m_texts(std::move(texts))
        , m_refusal(std::move(refusal))
    {
    }

    vela_notebook::Result<void> set_html(std::string_view, std::optional<std::string_view>) override { return refuse(); }
    vela_notebook::Result<void> set_image(vela_notebook::clipboard::ImageContent const&) override { return refuse(); }
    vela_notebook::Result<void> set_text(std::string_view text) override
    {
        if (m_refusal)
            return refuse();
        m_texts->emplace_back(text);
        return {};
    }
    vela_notebook::Result<std::string> text() override { return vela_notebook::error::Error("empty"); }
    vela_notebook::Result<vela_notebook::clipboard::ImageContent> image() override
    {
        return vela_notebook::error::Error("empty");
    }

private:
    vela_notebook::Result<void> refuse() const { return vela_notebook::error::Error(m_refusal.value_or("refused")); }

    std::shared_ptr<std::vector<std::string>> m_texts;
    std::optional<std::string> m_refusal;
};

/// A window clipboard over a `TextListClipboard`.
inline std::shared_ptr<vela_notebook::clipboard::Clipboard> recording_clipboard(
    std::shared_ptr<std::vector<std::string>> texts, std::optional<std::string> refusal = std::nullopt)
{
    return std::make_shared<vela_notebook::clipboard::Clipboard>(
        std::make_unique<TextListClipboard>(std::move(texts), std::move(refusal)));
}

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

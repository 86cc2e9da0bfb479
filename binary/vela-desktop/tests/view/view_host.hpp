#pragma once

// Test support for the views: the contexts the layout provides (workspace, searcher, clipboard, cell history) and the
// services, around one component; a clipboard that records what it is given or refuses it.

#include <vela_engine/extension/search/source_type.hpp>
#include <vela_engine/view/record/card.hpp>
#include <vela_engine/view/services.hpp>

#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/workspace.hpp>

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
class RecordingClipboard final : public vela_notebook::clipboard::SystemClipboard {
public:
    RecordingClipboard(std::shared_ptr<std::vector<std::string>> texts, std::optional<std::string> refusal)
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

/// The shared state the views read, as the layout would provide it.
struct ViewState {
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace { {} };
    platform::reactive::Signal<extension::search::Searcher> searcher { {} };
    std::shared_ptr<std::vector<std::string>> copied { std::make_shared<std::vector<std::string>>() };
    view::record::ClipboardSignal clipboard { std::make_shared<vela_notebook::clipboard::Clipboard>(
        std::make_unique<RecordingClipboard>(copied, std::nullopt)) };
    view::ViewServices services;
};

struct ViewHostProps {
    ViewState state;
    platform::reactive::Node child;
};

/// Provides the contexts of `props.state` to `props.child`.
inline platform::reactive::Node ViewHost(platform::reactive::Scope& scope, ViewHostProps const& props)
{
    scope.provide_context(props.state.workspace);
    scope.provide_context(props.state.searcher);
    scope.provide_context(props.state.clipboard);
    scope.provide_context(props.state.services);
    return props.child;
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

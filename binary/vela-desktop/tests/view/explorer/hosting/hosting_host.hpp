#pragma once

// Test support: a hosted-storage view mounted below the layout's shared state, its storage requests recorded as the
// view sends them and run by the storage cell's synchronous entry on a store of the test's choice: the local-folder
// service rooted at a temporary folder, the memory service, or any service whose options the test adds.

#include "support/layout_host.hpp"

#include <vela_engine/view/explorer/hosting/services.hpp>

#include <vela_notebook/storage/execute.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_ui/icon/shapes.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/fake_page.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_engine::testing {

/// What the recorded requests go to, and what they were.
class RecordedStorage {
public:
    /// Answers a request as a store does.
    using Backend = std::function<vela_notebook::Result<vela_notebook::value::Value>(vela_notebook::value::Dict)>;
    /// A failure for the request, decided before it runs; none lets it run.
    using Failure = std::function<std::optional<std::string>(vela_notebook::value::Dict const& request)>;

    explicit RecordedStorage(Backend backend)
        : m_backend(std::move(backend))
    {
    }

    /// The storage cell on the service of the request's scheme, after `options` has added what the service needs to a
    /// copy of the request (a `root`, a bucket and its keys).
    static std::shared_ptr<RecordedStorage> storage_cell(std::function<void(vela_notebook::value::Dict&)> options)
    {
        return std::make_shared<RecordedStorage>([options = std::move(options)](vela_notebook::value::Dict request) {
            options(request);
            return vela_notebook::storage::execute_storage_operation(std::move(request));
        });
    }

    /// The storage cell on the local-folder service rooted at `root`.
    static std::shared_ptr<RecordedStorage> local_folder(std::filesystem::path const& root)
    {
        return storage_cell([root = root.string()](vela_notebook::value::Dict& request) {
            request.insert("root", vela_notebook::value::Value(root));
        });
    }

    vela_notebook::Result<vela_notebook::value::Value> run(vela_notebook::value::Dict request)
    {
        std::optional<std::string> failure;
        {
            std::scoped_lock lock(m_mutex);
            m_requests.push_back(request);
            if (m_failure)
                failure = m_failure(request);
        }
        auto outcome = failure
            ? vela_notebook::Result<vela_notebook::value::Value>(vela_notebook::error::notebook_error(*failure))
            : m_backend(std::move(request));
        std::scoped_lock lock(m_mutex);
        ++m_finished;
        return outcome;
    }

    void fail_when(Failure failure)
    {
        std::scoped_lock lock(m_mutex);
        m_failure = std::move(failure);
    }

    /// The requests as the view sent them, in order.
    std::vector<vela_notebook::value::Dict> requests() const
    {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    std::size_t finished() const
    {
        std::scoped_lock lock(m_mutex);
        return m_finished;
    }
    /// Forgets the requests recorded so far.
    void clear()
    {
        std::scoped_lock lock(m_mutex);
        m_requests.clear();
    }

private:
    Backend m_backend;
    mutable std::mutex m_mutex;
    Failure m_failure;
    std::vector<vela_notebook::value::Dict> m_requests;
    std::size_t m_finished = 0;
};

/// The hosted-storage view `child` below the layout's state with `scheme` as the settings' storage scheme, its
/// requests going to `storage` and the addresses it opens recorded.
class HostingHost {
public:
    HostingHost(platform::reactive::Node child, std::string scheme, std::shared_ptr<RecordedStorage> storage,
        std::function<void(view::layout::LayoutSeed&)> adjust = {}, service::Context const* services = nullptr)
        : m_storage(std::move(storage))
        , m_opened(std::make_shared<std::vector<std::string>>())
        , m_layout(
              platform::reactive::component(
                  &Provide, ProvideProps { .child = std::move(child), .services = hosting_services() }),
              [scheme = std::move(scheme), adjust = std::move(adjust)](view::layout::LayoutSeed& seed) {
                  EXPECT_FALSE(seed.app_init.set("Storage", "scheme", scheme).is_error());
                  if (adjust)
                      adjust(seed);
              },
              services)
    {
    }

    LayoutHost& layout() { return m_layout; }
    platform::reactive::TestPage& page() { return m_layout.page(); }
    RecordedStorage& storage() { return *m_storage; }
    std::vector<std::string> const& opened() const { return *m_opened; }

    /// Settles `page` until `done` holds, waiting for the work of the worker threads; false after `timeout` without.
    static bool settle_page_until(platform::reactive::TestPage& page, std::function<bool()> const& done,
        std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        page.settle();
        while (!done()) {
            auto const left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            page.loop().wait_and_run(std::min(left, std::chrono::milliseconds(50)));
            page.settle();
        }
        return true;
    }

    bool settle_until(std::function<bool()> const& done) { return settle_page_until(page(), done); }

    /// Settles until `count` requests have finished and their answers reached the page.
    bool settle_requests(std::size_t count)
    {
        return settle_until([&] { return m_storage->finished() >= count; }) && settle_idle();
    }

    /// Settles until nothing more is posted for a moment (the answers of finished requests are in).
    bool settle_idle()
    {
        page().settle();
        while (page().loop().wait_and_run(std::chrono::milliseconds(100)))
            page().settle();
        return true;
    }

private:
    struct ProvideProps {
        platform::reactive::Node child;
        view::explorer::hosting::HostingServices services;
    };

    static platform::reactive::Node Provide(platform::reactive::Scope& scope, ProvideProps const& props)
    {
        scope.provide_context(props.services);
        return props.child;
    }

    view::explorer::hosting::HostingServices hosting_services()
    {
        return view::explorer::hosting::HostingServices {
            [storage = m_storage](vela_notebook::value::Dict request) { return storage->run(std::move(request)); },
            [opened = m_opened](std::string const& url) -> tarn_core::Result<void> {
                opened->push_back(url);
                return {};
            },
        };
    }

    std::shared_ptr<RecordedStorage> m_storage;
    std::shared_ptr<std::vector<std::string>> m_opened;
    LayoutHost m_layout;
};

/// A request dict of text, boolean and null entries, for comparing with the recorded ones.
inline vela_notebook::value::Dict request_dict(
    std::initializer_list<std::pair<char const*, vela_notebook::value::Value>> entries)
{
    vela_notebook::value::Dict made;
    for (auto const& [key, value] : entries)
        made.insert(key, value);
    return made;
}

/// The first element below `container` (itself included) whose tag is `tag` and whose text is `text`, in document
/// order; null when none is.
inline platform::reactive::FakeNode* find_in(
    platform::reactive::FakeNode* container, std::string_view tag, std::string_view text)
{
    if (!container)
        return nullptr;
    if (!container->is_text && container->tag == tag && container->text_content() == text)
        return container;
    for (auto* child : container->children) {
        if (auto* found = find_in(child, tag, text))
            return found;
    }
    return nullptr;
}

/// The row (`div` "folder-node" or "file-node") whose name span reads `name`.
inline platform::reactive::FakeNode* row_of(platform::reactive::TestPage& page, std::string_view name)
{
    for (auto* row : page.page().query_all("div")) {
        auto const classes = row->attribute("class").value_or("");
        if (classes != "folder-node" && classes != "file-node")
            continue;
        for (auto* child : row->children) {
            if (!child->is_text && child->tag == "span" && child->text_content() == name)
                return row;
        }
    }
    return nullptr;
}

/// The menu entry labelled `label` inside `container`.
inline platform::reactive::FakeNode* entry_in(platform::reactive::FakeNode* container, std::string_view label)
{
    auto* text = find_in(container, "span", label);
    while (text && text->tag != "a")
        text = text->parent;
    return text;
}

/// The classes of `node`, in order, blanks dropped.
inline std::vector<std::string> class_tokens(platform::reactive::FakeNode const* node)
{
    std::vector<std::string> tokens;
    if (!node)
        return tokens;
    auto const text = node->attribute("class").value_or("");
    std::string token;
    for (char const character : text + " ") {
        if (character != ' ') {
            token.push_back(character);
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    }
    return tokens;
}

/// Whether `icon` (the span of an icon) draws `Shape`.
template<typename Shape> bool draws(platform::reactive::FakeNode const* icon)
{
    if (!icon || icon->children.empty())
        return false;
    auto const* svg = icon->children.front();
    return svg->inner_html
        && *svg->inner_html == tarn_ui::icon::symbol_reference(tarn_ui::icon::shape_table[Shape::index]);
}

} // namespace vela_engine::testing

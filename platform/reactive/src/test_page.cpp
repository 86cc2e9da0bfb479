/*
 * Joins a page and a runtime on one loop: page messages are posted, not received inside the page's
 * call, and HTML is read after settling.
 */
#include "platform/reactive/test_page.hpp"

namespace platform::reactive {

TestPage::TestPage(Node root, std::string const& path)
    : m_page([this](std::string message) {
        m_loop.post([this, message = std::move(message)] { m_runtime.receive(message); });
    })
    , m_runtime(m_loop, m_page, std::move(root))
{
    m_runtime.set_worker_pool(m_workers);
    m_page.load(path);
    settle();
}

std::string TestPage::render_to_html()
{
    settle();
    return m_page.html();
}

} // namespace platform::reactive

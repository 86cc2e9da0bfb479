#pragma once

#include <coroutine>
#include <cstdint>
#include <string>

namespace platform::reactive {

class Runtime;

/// The page's answer to a request: `ok` with the value text (an evaluation's result as JSON), or the error text.
struct PageAnswer {
    bool ok = false;
    std::string value;
    std::string error;
};

/// An awaitable request to the page (a focus request, a script evaluation). It is sent when first awaited, and
/// destroying it while it waits (its task cancelled) forgets the request so that a late answer is dropped.
class PageRequest {
public:
    enum class Kind {
        Focus,
        Evaluate,
    };

    PageRequest(Runtime& runtime, Kind kind, std::uint64_t element, std::string script)
        : m_runtime(&runtime)
        , m_kind(kind)
        , m_element(element)
        , m_script(std::move(script))
    {
    }
    PageRequest(PageRequest const&) = delete;
    PageRequest& operator=(PageRequest const&) = delete;
    ~PageRequest();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    PageAnswer await_resume() { return std::move(m_answer); }

private:
    Runtime* m_runtime;
    Kind m_kind;
    std::uint64_t m_element;
    std::string m_script;
    std::uint64_t m_request = 0;
    PageAnswer m_answer;
};

} // namespace platform::reactive

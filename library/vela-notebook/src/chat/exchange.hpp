#pragma once

#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/error.hpp>

#include <tarn_core/json/forward.hpp>

#include <string_view>

namespace vela_notebook::chat {

/// The largest answer body read, 10 MiB.
inline constexpr std::size_t max_answer_bytes = 10 * 1024 * 1024;

/// POSTs `body` as JSON to the service's base address followed by `path`, with the service's key as the bearer
/// authorisation and `services.answer_timeout` as the time limit, and parses the answer whatever its status. The
/// transfer stops once the answer passes `max_answer_bytes`. Fails with "no base address for the `<service>` chat
/// service", the client's error text ("the response body exceeds 10485760 bytes" for a longer answer) or "error
/// decoding response body: <JSON parser's text>".
[[nodiscard]] Result<tarn_core::json::Value> post_json(
    ChatServices const& services, ChatService service, std::string_view path, tarn_core::json::Value const& body);

} // namespace vela_notebook::chat

#pragma once

#include "schema/http.hpp"

#include <vela_notebook/error.hpp>

#include <tarn_core/http/client.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vela_notebook::schema {

/// The request a schema kind sends: capped at `max_table_body_bytes` and given up when the evaluation is cancelled.
[[nodiscard]] tarn_core::http::Request schema_request(std::string method, std::string url);

/// Sends `request` with `client`; fails with the client's text.
[[nodiscard]] Result<tarn_core::http::Response> send_schema_request(
    tarn_core::http::Client const& client, tarn_core::http::Request const& request);

/// Fails with "the response body exceeds 10485760 bytes" when `body` is longer than a whole-body read allows.
[[nodiscard]] Result<void> check_whole_body(std::string_view body);

/// The body of an answer as UTF-8 text, decoded by the charset its Content-Type names (UTF-8 when it names none);
/// fails with "the response body exceeds <limit> bytes" or "unsupported charset `<name>`".
[[nodiscard]] Result<std::string> answer_text(
    tarn_core::http::Response const& response, std::size_t limit = max_whole_body_bytes);

} // namespace vela_notebook::schema

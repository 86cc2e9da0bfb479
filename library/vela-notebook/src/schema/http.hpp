#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>

#include <chrono>
#include <cstddef>
#include <string>

namespace vela_notebook::schema {

/// Most bytes of a text, bytes or JSON answer body that the schema kinds read whole.
inline constexpr std::size_t max_whole_body_bytes = 10 * 1024 * 1024;
/// Most bytes of a CSV or tab-separated answer body read into a table.
inline constexpr std::size_t max_table_body_bytes = 256 * 1024 * 1024;

/// The `http` kind: sends the request the table describes (`url`, `method`, `query`, `headers`, `data_type`,
/// `data`) and reads the answer by its media type (CSV and TSV as a `columns`/`series` table, JSON narrowed by
/// `json_pointer` or to its `data` or `result` member, plain text, Markdown, bytes, or a `mime_type`/`content`
/// dict). Fails with "invalid `url` field", the client's text, "unknown content type", "unsupported MIME type
/// `<type>`", the body limits' or the readers' texts.
[[nodiscard]] Result<value::Value> fetch_http_request(value::Dict table);

/// As `fetch_http_request`, sent with `client`.
[[nodiscard]] Result<value::Value> fetch_http_request(value::Dict table, tarn_core::http::Client const& client);

} // namespace vela_notebook::schema

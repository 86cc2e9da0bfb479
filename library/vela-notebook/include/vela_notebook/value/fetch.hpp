#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>
#include <tarn_core/json/forward.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::value {

/// What a fetch does with an answer whose status is not 2xx.
enum class ErrorStatus : std::uint8_t {
    /// The body is converted like any other (a web page shows the server's error page).
    Convert,
    /// The fetch fails with "fail to fetch `<url>`: HTTP <status>" (a document read from an address).
    Fail,
};

/// What fetching a web resource calls on.
struct FetchServices {
    /// The client that sends the GET request; null uses the shared client of `agent::Use::Fetch`.
    tarn_core::http::Client const* client { nullptr };
    /// Reads a page's HTML (and its address) into the page dict (`title`, `content`, ...); when empty, a page is kept
    /// as a `text/html` resource.
    std::function<Result<Dict>(std::string_view html, std::string_view url)> read_page;
    /// Rewrites a Markdown text before it is kept; when empty, the text is kept unchanged.
    std::function<std::string(std::string_view markdown)> preprocess_markdown;
    /// The most bytes of body accepted; a longer body fails the fetch with the client's error. None accepts any size.
    std::optional<std::size_t> max_body_bytes;
    ErrorStatus error_status { ErrorStatus::Convert };
};

/// Fetches a URL and converts the body by its content type, compared by MIME essence (parameters ignored): CSV and
/// tab-separated text as a list of row dicts, HTML as a page dict, Markdown and plain text as text resources (a
/// `.md` path as Markdown, another known extension by its MIME type), JSON (also `application/...+json`) as its
/// `data` or `result` member or the whole document, `application/octet-stream` as bytes, any other type by
/// `list_result_text`; without a content type by the path's extension. A status other than 2xx is looked at only as
/// `services.error_status` asks. Fails with the client's, CSV reader's, JSON parser's or MIME parser's message,
/// "unknown content type" or the status error.
[[nodiscard]] Result<Value> list_from_result(std::string_view url, FetchServices const& services = {});

/// The resource dict of a response: `mime_type` (the MIME type's text with its parameters) and `content` (the body as
/// a string for text types, as bytes otherwise).
[[nodiscard]] Value list_result_text(tarn_core::http::Response const& response, media::Mime const& mime);

/// The member of a JSON document to keep: an object's `data`, else its `result`, else the whole document.
[[nodiscard]] tarn_core::json::Value const& list_result_data(tarn_core::json::Value const& document);

} // namespace vela_notebook::value

/*
 * Fetches a URL and turns the response into a notebook value. `list_from_result` sends the
 * request, applies the status rule and then picks a conversion by content type: CSV and TSV become
 * records, JSON becomes plain values, HTML goes to the page reader if there is one, and octet
 * streams become bytes. Whatever has no conversion of its own becomes a dictionary of `mime_type`
 * and `content`. Where the type is absent or just "text/plain", the extension in the URL's path
 * helps to decide.
 */
#include "vela_notebook/value/fetch.hpp"

#include "agent.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>

#include <optional>
#include <string>

namespace vela_notebook::value {

namespace {

    // The extension of the last segment of the URL's path, as a file path sees it.
    std::optional<std::string> path_extension(std::string_view url)
    {
        auto parts = tarn_core::http::parse_url(url);
        if (parts.is_error())
            return std::nullopt;
        std::string_view const path = parts.value().path;
        auto const slash = path.rfind('/');
        auto const segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // For a path `/docs/notes.v2.md` the segment is `notes.v2.md` and the result `md`. A
        // segment such as `.profile`, whose single dot comes first, has no extension, nor has a
        // path that ends in a slash. Letter case is kept, so `MD` is not equal to `md`.
        auto const dot = segment.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            return std::nullopt;
        return std::string(segment.substr(dot + 1));
    }

    Value text_resource(std::string_view mime, std::string text)
    {
        return Value(Dict({ { "mime_type", Value(mime) }, { "content", Value(std::move(text)) } }));
    }

    Result<Value> json_value(std::string_view body)
    {
        auto parsed = tarn_core::json::parse(body);
        if (parsed.is_error())
            return error::from_core_error(parsed.error());
        // `list_result_data` returns a reference into `parsed`, which therefore has to live until
        // the conversion is done.
        return value_from_json(list_result_data(parsed.value()));
    }

    Result<Value> page_value(tarn_core::http::Response const& response, media::Mime const& mime, std::string_view url,
        FetchServices const& services)
    {
        // Without a page reader the HTML itself is returned as a text resource.
        if (!services.read_page)
            return list_result_text(response, mime);
        auto page = TARN_TRY(services.read_page(response.body, url));
        // An address the reader found itself takes precedence over the requested one.
        if (!page.contains("url"))
            page.insert("url", Value(url));
        return Value(std::move(page));
    }

    // Refines "text/plain" by the extension: `md` is treated as Markdown, a known extension gives
    // its own type, and anything else stays plain text. The content remains a string in each case.
    Result<Value> plain_text_value(std::string body, std::string_view url, FetchServices const& services)
    {
        auto const extension = path_extension(url);
        if (extension && *extension == "md") {
            if (services.preprocess_markdown)
                body = services.preprocess_markdown(body);
            return text_resource("text/markdown", std::move(body));
        }
        if (extension) {
            if (auto const mime = media::mime_of_extension(*extension))
                return text_resource(mime->to_string(), std::move(body));
        }
        return text_resource("text/plain", std::move(body));
    }

} // namespace

Result<Value> list_from_result(std::string_view url, FetchServices const& services)
{
    auto const agent = agent::given_or_shared(services.client, agent::Use::Fetch);
    if (agent.is_error())
        return error::from_core_error(agent.error());
    auto const* client = agent.value();
    tarn_core::http::Request request;
    request.url = std::string(url);
    request.max_body_bytes = services.max_body_bytes;
    auto sent = client->send(request);
    if (sent.is_error())
        return error::from_core_error(sent.error());
    auto response = sent.release_value();
    // With `ErrorStatus::Fail`, any status outside 200 to 299 ends the fetch, for example 304 or
    // 404. With another setting the body of an error response is converted like any other.
    if (services.error_status == ErrorStatus::Fail && (response.status < 200 || response.status > 299))
        return error::Error("fail to fetch `" + std::string(url) + "`: HTTP " + std::to_string(response.status));

    auto const content_type = response.header("Content-Type");
    // Here the extension is the sole source of a type, and the body is wrapped without further
    // parsing: a CSV file without a content type gives a text resource, not records.
    if (!content_type || content_type->empty()) {
        auto const extension = path_extension(url);
        auto const mime = extension ? media::mime_of_extension(*extension) : std::nullopt;
        if (!mime)
            return error::Error("unknown content type");
        return list_result_text(response, *mime);
    }
    auto const mime = TARN_TRY(media::Mime::parse(*content_type));
    // Comma-separated text is read with quoting on, tab-separated text with quoting off.
    if (mime.is("text/csv"))
        return TARN_TRY(read_csv_records(response.body, ',', CsvQuoting::On));
    if (mime.is("text/tab-separated-values"))
        return TARN_TRY(read_csv_records(response.body, '\t', CsvQuoting::Off));
    if (mime.is("text/html"))
        return page_value(response, mime, url, services);
    // The body can be moved out because nothing reads the response afterwards.
    if (mime.is("text/plain"))
        return plain_text_value(std::move(response.body), url, services);
    if (mime.is("text/markdown")) {
        auto text = std::move(response.body);
        if (services.preprocess_markdown)
            text = services.preprocess_markdown(text);
        return text_resource("text/markdown", std::move(text));
    }
    // Also takes types with a JSON suffix, such as "application/geo+json", but none outside
    // `application`: "model/gltf+json" ends up as bytes in the last return.
    if (mime.is("application/json") || (mime.type() == "application" && mime.subtype().ends_with("+json")))
        return json_value(response.body);
    // This type says nothing about the data, so the bytes are returned bare, without a dictionary
    // around them.
    if (mime.is("application/octet-stream"))
        return Value(Bytes(std::string_view(response.body)));
    return list_result_text(response, mime);
}

// Text types keep the body as a string, all others as bytes, which is the form `resource_value`
// accepts for each.
Value list_result_text(tarn_core::http::Response const& response, media::Mime const& mime)
{
    if (mime.type() == "text")
        return text_resource(mime.to_string(), response.body);
    return Value(Dict(
        { { "mime_type", Value(mime.to_string()) }, { "content", Value(Bytes(std::string_view(response.body))) } }));
}

// Unwraps the usual envelope of an API answer: `data` goes before `result`, so `{"data": [1],
// "result": 2}` gives `[1]`. A key that is present counts even when its value is null. The result
// refers into `document` and is valid as long as that is.
tarn_core::json::Value const& list_result_data(tarn_core::json::Value const& document)
{
    if (!document.is_map())
        return document;
    if (auto const* data = document.as_map().find("data"))
        return *data;
    if (auto const* result = document.as_map().find("result"))
        return *result;
    return document;
}

} // namespace vela_notebook::value

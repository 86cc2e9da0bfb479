/*
 * Turns a table describing an HTTP request into that request, sends it and converts the answer
 * into a notebook value. The URL, query, headers and body are read from the table first; the
 * answer's Content-Type then decides between a columns table, text, parsed JSON, raw bytes or a
 * dict with a MIME type and content. The request builder, the sender and the body checks are not
 * tied to this table format and can serve other schema kinds. Errors from the client, the size
 * limits and the parsers come back as results.
 */
#include "schema/http.hpp"

#include "agent.hpp"
#include "chat/json_pointer.hpp"
#include "schema/answer.hpp"
#include "schema/run_token.hpp"
#include "text/charset.hpp"
#include "text/csv_split.hpp"
#include "value/build.hpp"

#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/fetch.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/json/write.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace vela_notebook::schema {

namespace {

    using value::Dict;
    using value::Value;

    constexpr std::array<std::string_view, 9> method_names
        = { "GET", "HEAD", "DELETE", "OPTIONS", "CONNECT", "TRACE", "POST", "PUT", "PATCH" };

    // Decides whether `set_body` is called at all, so `data` and `data_type` have no effect for a
    // GET or DELETE.
    bool has_body(std::string_view method)
    {
        return method == "POST" || method == "PUT" || method == "PATCH";
    }

    std::string request_method(Dict const& table)
    {
        auto const* method = table.find("method");
        if (!method || !method->is_string())
            return "GET";
        // The comparison is exact and case-sensitive; a name that is not in the list, "post"
        // included, falls through to GET.
        for (auto const name : method_names) {
            if (name == method->as_string())
                return std::string(name);
        }
        return "GET";
    }

    // A string is taken as it is, since it should reach the query or header without the quotes a
    // printed value might carry; other kinds use their printed form.
    std::string parameter_text(Value const& value)
    {
        if (auto const* text = value.if_string())
            return *text;
        return value.to_string();
    }

    // application/x-www-form-urlencoded: unreserved characters stay, a space becomes "+", every other byte "%XX".
    void append_form_encoded(std::string& out, std::string_view text)
    {
        constexpr char hex[] = "0123456789ABCDEF";
        for (char const c : text) {
            // Unsigned, because a negative char would index outside `hex` after the shift. The two
            // bytes of "é", C3 and A9, become "%C3%A9".
            auto const byte = static_cast<unsigned char>(c);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
                || c == '_' || c == '*') {
                out.push_back(c);
            } else if (c == ' ') {
                out.push_back('+');
            } else {
                out.push_back('%');
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0x0F]);
            }
        }
    }

    // Joins the pairs in the given order, so "q" = "a b" and "n" = "1" give "q=a+b&n=1". Each pair
    // writes at least its "=", which is why a non-empty `out` reliably means that a "&" is due,
    // even after an empty key.
    std::string form_encoded(std::vector<std::pair<std::string, std::string>> const& pairs)
    {
        std::string out;
        for (auto const& [key, text] : pairs) {
            if (!out.empty())
                out.push_back('&');
            append_form_encoded(out, key);
            out.push_back('=');
            append_form_encoded(out, text);
        }
        return out;
    }

    // Adds the query behind one the URL already has and before its fragment: "/p?a=1#top" with b =
    // 2 becomes "/p?a=1&b=2#top". An empty dict leaves the URL untouched.
    std::string url_with_query(std::string url, Dict const& query)
    {
        if (query.empty())
            return url;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (auto const& entry : query)
            pairs.emplace_back(entry.key, parameter_text(entry.value));
        // The fragment is cut off first, so that a "?" inside it is not taken for the start of a
        // query, and put back at the end.
        auto const fragment = url.find('#');
        auto const fragment_text = fragment == std::string::npos ? std::string() : url.substr(fragment);
        if (fragment != std::string::npos)
            url.resize(fragment);
        // A URL that ends in "?" or "&" is ready for the next pair and needs no separator.
        auto const separator
            = url.find('?') == std::string::npos ? "?" : (url.ends_with('?') || url.ends_with('&') ? "" : "&");
        return url + separator + form_encoded(pairs) + fragment_text;
    }

    void append_float(std::string& out, double number)
    {
        if (!std::isfinite(number)) {
            out.append("null"); // JSON has no form for NaN and the infinities
            return;
        }
        // The shortest form that reads back as the same double takes at most 24 characters, so the
        // buffer is large enough and `error` needs no check.
        std::array<char, 32> buffer {};
        auto const [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        std::string_view const text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        out.append(text);
        // Keeps a whole number recognisable as a float: 2.0 is printed as "2" and becomes "2.0",
        // while "1e+30" stays as it is.
        if (text.find_first_of(".eE") == std::string_view::npos)
            out.append(".0");
    }

    void append_indent(std::string& out, std::size_t depth)
    {
        out.append(depth * 2, ' ');
    }

    // The JSON form of a value, pretty-printed with two-space indentation; bytes are an array of numbers.
    void append_pretty_json(std::string& out, Value const& value, std::size_t depth)
    {
        switch (value.kind()) {
        case value::Kind::Null:
            out.append("null");
            return;
        case value::Kind::Bool:
            out.append(value.as_bool() ? "true" : "false");
            return;
        case value::Kind::Integer:
            out.append(std::to_string(value.as_integer()));
            return;
        case value::Kind::Float:
            append_float(out, value.as_float());
            return;
        case value::Kind::String:
            platform::base::json::write_string(out, value.as_string());
            return;
        case value::Kind::Bytes: {
            auto const bytes = value.as_bytes().span();
            // Empty bytes, lists and dicts stay on one line; the general path would put a line
            // break between the brackets.
            if (bytes.empty()) {
                out.append("[]");
                return;
            }
            out.append("[\n");
            for (std::size_t index = 0; index < bytes.size(); ++index) {
                append_indent(out, depth + 1);
                out.append(std::to_string(bytes[index]));
                // JSON allows no comma after the last element, so that one gets the line break
                // alone.
                out.append(index + 1 < bytes.size() ? ",\n" : "\n");
            }
            append_indent(out, depth);
            out.push_back(']');
            return;
        }
        case value::Kind::List: {
            auto const& list = value.as_list();
            if (list.empty()) {
                out.append("[]");
                return;
            }
            out.append("[\n");
            for (std::size_t index = 0; index < list.size(); ++index) {
                append_indent(out, depth + 1);
                // The opening bracket follows whatever is already on the line, so the caller
                // indents and `depth` only places the inner lines and the closing bracket.
                append_pretty_json(out, list[index], depth + 1);
                out.append(index + 1 < list.size() ? ",\n" : "\n");
            }
            append_indent(out, depth);
            out.push_back(']');
            return;
        }
        case value::Kind::Dict: {
            auto const& dict = value.as_dict();
            if (dict.empty()) {
                out.append("{}");
                return;
            }
            out.append("{\n");
            std::size_t index = 0;
            for (auto const& entry : dict) {
                append_indent(out, depth + 1);
                platform::base::json::write_string(out, entry.key);
                out.append(": ");
                append_pretty_json(out, entry.value, depth + 1);
                // The dict is walked without an index, so the entries are counted as they are
                // written to find the last one.
                out.append(++index < dict.size() ? ",\n" : "\n");
            }
            append_indent(out, depth);
            out.push_back('}');
            return;
        }
        }
        tarn_core::unreachable();
    }

    bool has_header(tarn_core::http::Headers const& headers, std::string_view name)
    {
        return tarn_core::http::find_header(headers, name).has_value();
    }

    // Fills the body by `data_type` and adds a matching Content-Type unless the request has one.
    // The table's headers must already be in the request, or that test would miss them.
    void set_body(tarn_core::http::Request& request, Dict const& table)
    {
        auto const* data_type = table.find("data_type");
        auto const* data = table.find("data");
        // A missing or non-string `data_type` reads as empty and so ends in the JSON branch.
        auto const type = data_type && data_type->is_string() ? std::string_view(data_type->as_string()) : "";
        std::optional<std::string_view> content_type;
        if (type == "form") {
            if (data && data->is_dict()) {
                std::vector<std::pair<std::string, std::string>> pairs;
                for (auto const& entry : data->as_dict()) {
                    // Form fields with values other than strings are left out, so { a = "x", b = 1
                    // } is sent as "a=x".
                    if (auto const* text = entry.value.if_string())
                        pairs.emplace_back(entry.key, *text);
                }
                request.body = form_encoded(pairs);
                content_type = "application/x-www-form-urlencoded";
            }
        } else if (type == "text") {
            // Text sets no content type of its own; the table's headers can name one.
            if (data && data->is_string())
                request.body = data->as_string();
        } else {
            // Without `data` the body is the JSON text null, not an empty body.
            append_pretty_json(request.body, data ? *data : Value(), 0);
            content_type = "application/json; charset=utf-8";
        }
        // `content_type` is still empty for text and for a form whose `data` is no dict, and then
        // no header is added.
        if (content_type && !has_header(request.headers, "Content-Type"))
            request.headers.push_back({ "Content-Type", std::string(*content_type) });
    }

    // The `columns`/`series` table of a CSV text whose first record names the columns.
    Result<Value> csv_table(std::string_view text, char delimiter, bool quoting)
    {
        auto records = TARN_TRY(text::split_csv(text, { .delimiter = delimiter, .quoting = quoting }));
        value::LoadedFrame frame;
        // Not even a header record was found, so the result is a table without columns.
        if (records.empty())
            return Value(value::dict_insert_series(std::move(frame)));
        frame.columns = std::move(records.front());
        // One list per column: the records come in row by row and are turned into columns below.
        std::vector<value::List> series(frame.columns.size());
        for (std::size_t row = 1; row < records.size(); ++row) {
            // Later code indexes each record by the header's columns, so a shorter record must be
            // refused. The header is record 0: under a header of 2 fields, a first data row of 3
            // gives "record 1 has 3 fields, but the header has 2".
            if (records[row].size() != frame.columns.size()) {
                return error::notebook_error("CSV error: record " + std::to_string(row) + " has "
                    + std::to_string(records[row].size()) + " fields, but the header has "
                    + std::to_string(frame.columns.size()));
            }
            // Each field is converted on its own, so one column can hold values of different
            // kinds.
            for (std::size_t column = 0; column < series.size(); ++column)
                series[column].push_back(value::value_from_csv_field(records[row][column]));
        }
        for (std::size_t column = 0; column < series.size(); ++column)
            frame.series.insert(frame.columns[column], Value(std::move(series[column])));
        return Value(value::dict_insert_series(std::move(frame)));
    }

    // Strips spaces and tabs only and returns a view into the argument, so the argument's text
    // must stay alive.
    std::string_view trim_blanks(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // Accepts types that carry JSON under a name of their own, such as "application/problem+json".
    bool is_structured_json(std::string_view media_type)
    {
        return media_type.size() >= 12 && media_type.starts_with("application/") && media_type.ends_with("+json");
    }

    Result<Value> json_answer(tarn_core::http::Response const& response, Dict const& table)
    {
        // The size is checked before parsing, so an oversized body costs no parse.
        TARN_TRY(check_whole_body(response.body));
        auto parsed = tarn_core::json::parse(response.body);
        if (parsed.is_error())
            return error::from_core_error(parsed.error());
        auto const& document = parsed.value();
        // A pointer given as a string picks one part of the document, and one that leads nowhere
        // gives null, not an error. Without a pointer the document goes through `list_result_data`
        // first.
        if (auto const* pointer = table.find("json_pointer"); pointer && pointer->is_string()) {
            auto const* selected = chat::json_pointer(document, pointer->as_string());
            return selected ? value::value_from_json(*selected) : Value();
        }
        return value::value_from_json(value::list_result_data(document));
    }

    // Chooses the conversion by media type, the specific types first and a general split into text
    // and bytes last. The names are compared exactly as the server wrote them, apart from blanks
    // at the ends.
    Result<Value> answer_value(tarn_core::http::Response const& response, Dict const& table)
    {
        auto const content_type = response.header("Content-Type");
        if (!content_type)
            return error::notebook_error("unknown content type");
        // Drops the parameters: "text/csv; charset=utf-8" is handled as "text/csv". Without a ";"
        // the position is npos and the whole header value is kept.
        auto const media_type = trim_blanks(content_type->substr(0, content_type->find(';')));
        // The two table formats may use the larger allowance named by `max_table_body_bytes`,
        // which is passed in place of the default limit of `answer_text`.
        if (media_type == "text/csv")
            return csv_table(TARN_TRY(answer_text(response, max_table_body_bytes)), ',', true);
        if (media_type == "text/plain")
            return Value(TARN_TRY(answer_text(response)));
        if (media_type == "text/markdown") {
            auto const text = TARN_TRY(answer_text(response));
            Dict dict;
            value::dict_insert_str(dict, "mime_type", "text/markdown");
            value::dict_insert_str(dict, "content", markdown::preprocess_markdown(text).text());
            return Value(std::move(dict));
        }
        if (media_type == "application/json" || is_structured_json(media_type))
            return json_answer(response, table);
        if (media_type == "application/octet-stream") {
            TARN_TRY(check_whole_body(response.body));
            return Value(value::Bytes(response.body));
        }
        // Tab-separated values know no quoting, so a quote character is ordinary data here, unlike
        // in CSV.
        if (media_type == "text/tab-separated-values")
            return csv_table(TARN_TRY(answer_text(response, max_table_body_bytes)), '\t', false);
        // Only a type without a branch of its own gets here; parsing it rejects a malformed name
        // and tells whether the content can be decoded as text.
        auto const mime = media::Mime::parse(media_type);
        if (mime.is_error())
            return error::notebook_error("unsupported MIME type `" + std::string(*content_type) + "`");
        Dict dict;
        value::dict_insert_str(dict, "mime_type", media_type);
        if (mime.value().type() == "text") {
            value::dict_insert_string(dict, "content", TARN_TRY(answer_text(response)));
        } else {
            TARN_TRY(check_whole_body(response.body));
            dict.insert("content", Value(value::Bytes(response.body)));
        }
        return Value(std::move(dict));
    }

} // namespace

// Every request gets the table limit, because the type of the answer is not known before it
// arrives; `check_whole_body` applies its own limit afterwards. The cancel check reads the stop
// token of the thread that calls it.
tarn_core::http::Request schema_request(std::string method, std::string url)
{
    tarn_core::http::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.max_body_bytes = max_table_body_bytes;
    request.cancelled = current_run_cancelled;
    return request;
}

Result<tarn_core::http::Response> send_schema_request(
    tarn_core::http::Client const& client, tarn_core::http::Request const& request)
{
    auto sent = client.send(request);
    if (sent.is_error())
        return error::from_core_error(sent.error());
    return sent.release_value();
}

// A body of exactly `max_whole_body_bytes` still passes.
Result<void> check_whole_body(std::string_view body)
{
    if (body.size() > max_whole_body_bytes)
        return error::notebook_error("the response body exceeds " + std::to_string(max_whole_body_bytes) + " bytes");
    return {};
}

// Measures the limit in raw bytes, before decoding. The charset comes from the Content-Type
// header, and UTF-8 is assumed when the header or its charset is missing.
Result<std::string> answer_text(tarn_core::http::Response const& response, std::size_t limit)
{
    if (response.body.size() > limit)
        return error::notebook_error("the response body exceeds " + std::to_string(limit) + " bytes");
    auto const content_type = response.header("Content-Type");
    auto const charset = content_type ? text::content_type_charset(*content_type) : std::nullopt;
    return text::decode_charset(response.body, charset.value_or("utf-8"));
}

// Uses the shared client meant for schema cells; the overload below does the work with whichever
// client it is given.
Result<Value> fetch_http_request(Dict table)
{
    auto const client = agent::shared(agent::Use::Schema);
    if (client.is_error())
        return error::from_core_error(client.error());
    return fetch_http_request(std::move(table), *client.value());
}

// `url`, `query` and `headers` point into `table`, which must stay unchanged while they are in
// use. The table is needed to the end, as the answer may be narrowed by its `json_pointer`.
Result<Value> fetch_http_request(Dict table, tarn_core::http::Client const& client)
{
    auto const* url = table.find("url");
    if (!url || !url->is_string())
        return error::notebook_error("invalid `url` field");
    auto const method = request_method(table);
    auto const* query = table.find("query");
    auto request = schema_request(
        method, query && query->is_dict() ? url_with_query(url->as_string(), query->as_dict()) : url->as_string());
    // Added before the body, so that a Content-Type given here wins over the one `set_body` would
    // choose.
    if (auto const* headers = table.find("headers"); headers && headers->is_dict()) {
        for (auto const& entry : headers->as_dict())
            request.headers.push_back({ entry.key, parameter_text(entry.value) });
    }
    if (has_body(method))
        set_body(request, table);
    auto const response = TARN_TRY(send_schema_request(client, request));
    return answer_value(response, table);
}

} // namespace vela_notebook::schema

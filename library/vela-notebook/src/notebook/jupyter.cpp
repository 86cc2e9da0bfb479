#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/jupyter.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/html/sanitize.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace vela_notebook::notebook {

namespace {

    namespace json = tarn_core::json;

    std::string const* string_member(json::Map const& object, std::string_view key)
    {
        auto const* member = object.find(key);
        return member && member->is_string() ? &member->as_string() : nullptr;
    }

    void append_texts(std::string& target, json::Value const* texts)
    {
        if (!texts || !texts->is_array())
            return;
        for (auto const& line : texts->as_array()) {
            if (line.is_string())
                target.append(line.as_string());
        }
    }

    // A text as it is; an array as its texts run together (the lines carry their own line feeds); none for anything
    // else or an empty array.
    std::optional<std::string> cell_source(json::Value const* source)
    {
        if (!source)
            return std::nullopt;
        if (source->is_string())
            return source->as_string();
        if (!source->is_array() || source->as_array().empty())
            return std::nullopt;
        std::string text;
        append_texts(text, source);
        return text;
    }

    cell::CellType cell_kind(json::Map const& cell, std::string_view source, FileServices const& services)
    {
        if (auto const* type = string_member(cell, "cell_type")) {
            if (*type == "markdown")
                return cell::CellType::Markdown;
            if (*type == "raw")
                return cell::CellType::Raw;
            if (*type == "code")
                return cell::CellType::Python;
        }
        if (services.detect_cell_type) {
            if (auto detected = services.detect_cell_type(source))
                return *detected;
        }
        return cell::CellType::Raw;
    }

    bool is_json_type(std::string_view mime)
    {
        return mime == "application/json" || (mime.starts_with("application/") && mime.ends_with("+json"));
    }

    std::string data_piece(std::string_view mime, json::Value const& content)
    {
        if (mime == "image/png" && content.is_string())
            return "<img src=\"data:image/png;base64," + platform::base::text::escape_html(content.as_string()) + "\">";
        if (is_json_type(mime))
            return value::value_from_json(content).to_html();
        if (mime != "text/plain")
            return {};
        if (content.is_string())
            return "<p>" + platform::base::text::escape_html(content.as_string()) + "</p>";
        if (content.is_array()) {
            std::string text;
            append_texts(text, &content);
            return "<pre><code>" + platform::base::text::escape_html(text) + "</code></pre>";
        }
        return {};
    }

    cell::Output cell_output(json::Array const& items)
    {
        std::string stream_text;
        std::string error_text;
        std::vector<std::string> pieces;
        bool failed = false;
        for (auto const& item : items) {
            if (!item.is_map())
                continue;
            auto const& output = item.as_map();
            auto const* type = string_member(output, "output_type");
            if (!type)
                continue;
            if (*type == "stream") {
                auto const* name = string_member(output, "name");
                bool const is_error_stream = name && *name == "stderr";
                append_texts(is_error_stream ? error_text : stream_text, output.find("text"));
                failed = failed || is_error_stream;
            } else if (*type == "error") {
                if (auto const* name = string_member(output, "ename"))
                    error_text.append(*name).append(": ");
                if (auto const* message = string_member(output, "evalue"))
                    error_text.append(*message);
                failed = true;
            } else if (*type == "display_data" || *type == "execute_result") {
                auto const* data = output.find("data");
                if (!data || !data->is_map())
                    continue;
                // The object's entries come in byte order of their MIME types.
                for (auto const& entry : data->as_map()) {
                    if (auto piece = data_piece(entry.key, entry.value); !piece.empty())
                        pieces.push_back(std::move(piece));
                }
            }
        }
        cell::Output result;
        if (!pieces.empty()) {
            std::string html;
            for (auto const& piece : pieces)
                html.append(piece);
            // The outputs come with the file, from wherever it was made.
            result.data = value::Value(platform::html::sanitize(html));
        } else if (!failed) {
            result.data
                = value::Value("<pre><code>" + platform::base::text::escape_html(stream_text) + "</code></pre>");
        } else {
            result.data = cell::ErrorText { std::move(error_text) };
            result.media_type = media::MediaType::Error;
        }
        return result;
    }

} // namespace

Result<void> parse_jupyter(Notebook& notebook, std::string content, FileServices const& services)
{
    auto parsed = json::parse(content);
    if (parsed.is_error())
        return error::from_core_error(parsed.error());
    auto const& document = parsed.value();
    if (!document.is_map())
        return error::notebook_error("invalid type: expected a JSON object");
    auto const* cells = document.as_map().find("cells");
    if (!cells || !cells->is_array())
        return {};
    notebook.reset();
    for (auto const& item : cells->as_array()) {
        if (!item.is_map())
            continue;
        auto const& cell = item.as_map();
        auto source = cell_source(cell.find("source"));
        if (!source)
            continue;
        auto const kind = cell_kind(cell, *source, services);
        auto built = cell::CellInput::from_kind(kind, std::move(*source));
        built.clear(cell::CellFlag::Folded);
        auto const id = CellId::now_v7();
        std::optional<cell::Output> output;
        if (auto const* outputs = cell.find("outputs"); outputs && outputs->is_array()) {
            output = cell_output(outputs->as_array());
            output->from_file = true;
        }
        (void)notebook.add_cell(id, std::move(built), std::move(output));
    }
    return {};
}

} // namespace vela_notebook::notebook

#include "vela_notebook/notebook/jupyter.hpp"

#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/html/sanitize.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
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

    // A text, or a list of texts run together: nbformat allows both for every textual field, base64 data included.
    std::optional<std::string> joined_text(json::Value const& content)
    {
        if (content.is_string())
            return content.as_string();
        if (!content.is_array())
            return std::nullopt;
        std::string text;
        append_texts(text, &content);
        return text;
    }

    std::string data_piece(std::string_view mime, json::Value const& content)
    {
        if (mime == "image/png") {
            auto const encoded = joined_text(content);
            if (!encoded)
                return {};
            // Line breaks inside base64 are noise to a data URL.
            std::string compact;
            compact.reserve(encoded->size());
            for (char const character : *encoded) {
                if (character != '\n' && character != '\r')
                    compact.push_back(character);
            }
            return "<img src=\"data:image/png;base64," + platform::base::text::escape_html(compact) + "\">";
        }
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

    // Format 3 keeps a result's data beside its own fields under short names.
    constexpr std::pair<std::string_view, std::string_view> format_3_data[] = {
        { "json", "application/json" },
        { "png", "image/png" },
        { "text", "text/plain" },
    };

    // One block of a cell's output: printed text of one stream, or an HTML piece of a result.
    struct OutputBlock {
        enum class Kind : std::uint8_t {
            Stdout,
            Stderr,
            Html,
        };
        Kind kind;
        std::string text;
    };

    void add_stream_text(std::vector<OutputBlock>& blocks, OutputBlock::Kind kind, json::Value const* text)
    {
        if (!text)
            return;
        auto added = joined_text(*text).value_or(std::string());
        if (added.empty())
            return;
        // A front end writes one stream in many pieces; consecutive pieces of one stream are one text.
        if (!blocks.empty() && blocks.back().kind == kind) {
            blocks.back().text.append(added);
            return;
        }
        blocks.push_back({ kind, std::move(added) });
    }

    std::string block_html(OutputBlock const& block)
    {
        switch (block.kind) {
        case OutputBlock::Kind::Stdout:
            return "<pre><code>" + platform::base::text::escape_html(block.text) + "</code></pre>";
        case OutputBlock::Kind::Stderr:
            return "<pre class=\"stderr\"><code>" + platform::base::text::escape_html(block.text) + "</code></pre>";
        case OutputBlock::Kind::Html:
            return block.text;
        }
        tarn_core::unreachable();
    }

    // The output of a cell keeps, in the order they came, what it printed (standard output and, marked, standard
    // error: warnings and progress logs are no failure) and its rich results. Only an error output makes the cell
    // failed; its text then follows what the cell printed before it.
    cell::Output cell_output(json::Array const& items)
    {
        std::vector<OutputBlock> blocks;
        std::string error_text;
        bool failed = false;
        for (auto const& item : items) {
            if (!item.is_map())
                continue;
            auto const& output = item.as_map();
            auto const* type = string_member(output, "output_type");
            if (!type)
                continue;
            if (*type == "stream") {
                // Format 3 names the stream under `stream`.
                auto const* name = string_member(output, "name");
                if (!name)
                    name = string_member(output, "stream");
                bool const is_error_stream = name && *name == "stderr";
                add_stream_text(blocks, is_error_stream ? OutputBlock::Kind::Stderr : OutputBlock::Kind::Stdout,
                    output.find("text"));
            } else if (*type == "error" || *type == "pyerr") {
                if (auto const* name = string_member(output, "ename"))
                    error_text.append(*name).append(": ");
                if (auto const* message = string_member(output, "evalue"))
                    error_text.append(*message);
                failed = true;
            } else if (*type == "display_data" || *type == "execute_result" || *type == "pyout") {
                auto const* data = output.find("data");
                if (data && data->is_map()) {
                    // The object's entries come in byte order of their MIME types.
                    for (auto const& entry : data->as_map()) {
                        if (auto piece = data_piece(entry.key, entry.value); !piece.empty())
                            blocks.push_back({ OutputBlock::Kind::Html, std::move(piece) });
                    }
                    continue;
                }
                for (auto const& [key, mime] : format_3_data) {
                    auto const* content = output.find(key);
                    if (!content)
                        continue;
                    if (auto piece = data_piece(mime, *content); !piece.empty())
                        blocks.push_back({ OutputBlock::Kind::Html, std::move(piece) });
                }
            }
        }
        cell::Output result;
        if (failed) {
            std::string text;
            for (auto const& block : blocks) {
                if (block.kind != OutputBlock::Kind::Html)
                    text.append(block.text);
            }
            result.data = cell::ErrorText { text + error_text };
            result.media_type = media::MediaType::Error;
            return result;
        }
        if (blocks.empty()) {
            result.data = value::Value("<pre><code></code></pre>");
            return result;
        }
        bool const has_results = std::any_of(blocks.begin(), blocks.end(),
            [](OutputBlock const& block) { return block.kind == OutputBlock::Kind::Html; });
        std::string html;
        for (auto const& block : blocks)
            html.append(block_html(block));
        // The outputs come with the file, from wherever it was made; printed text is escaped already.
        result.data = value::Value(has_results ? platform::html::sanitize(html) : std::move(html));
        return result;
    }

    bool has_outputs(json::Map const& cell)
    {
        auto const* outputs = cell.find("outputs");
        return outputs && outputs->is_array() && !outputs->as_array().empty();
    }

    // Where a cell keeps its parts: format 4, or the worksheets of formats 2 and 3.
    enum class Format : std::uint8_t {
        Cells,
        Worksheets,
    };

    // Format 3's heading cells are Markdown headings of their level (1 to 6).
    std::string heading_source(json::Map const& cell, std::string text)
    {
        auto const* level = cell.find("level");
        auto depth = level && level->is_number() ? level->as_number().to_double() : 1.0;
        depth = std::clamp(depth, 1.0, 6.0);
        return std::string(static_cast<std::size_t>(depth), '#') + " " + text;
    }

    void add_cell(Notebook& notebook, json::Map const& cell, Format format, FileServices const& services)
    {
        auto const* type = string_member(cell, "cell_type");
        bool const is_code = type && *type == "code";
        auto source = cell_source(cell.find(format == Format::Worksheets && is_code ? "input" : "source"));
        // A cell with an empty source may still hold outputs (a display made by a magic, a converter's fixture).
        if (!source && has_outputs(cell))
            source = std::string();
        if (!source)
            return;
        auto kind = cell_kind(cell, *source, services);
        if (format == Format::Worksheets && type && *type == "heading") {
            source = heading_source(cell, std::move(*source));
            kind = cell::CellType::Markdown;
        }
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

} // namespace

Result<void> parse_jupyter(Notebook& notebook, std::string content, FileServices const& services)
{
    auto parsed = json::parse(content);
    if (parsed.is_error())
        return error::from_core_error(parsed.error());
    auto const& document = parsed.value();
    if (!document.is_map())
        return error::notebook_error("invalid type: expected a JSON object");
    auto const& root = document.as_map();
    if (auto const* cells = root.find("cells"); cells && cells->is_array()) {
        notebook.reset();
        for (auto const& item : cells->as_array()) {
            if (item.is_map())
                add_cell(notebook, item.as_map(), Format::Cells, services);
        }
        return {};
    }
    // Formats 2 and 3 keep the cells in worksheets, a code cell's text under `input`.
    auto const* worksheets = root.find("worksheets");
    if (!worksheets)
        return {};
    if (!worksheets->is_array())
        return error::notebook_error("fail to import a notebook of format 3: `worksheets` is not a list");
    notebook.reset();
    for (auto const& sheet : worksheets->as_array()) {
        auto const* cells = sheet.is_map() ? sheet.as_map().find("cells") : nullptr;
        if (!cells || !cells->is_array())
            continue;
        for (auto const& item : cells->as_array()) {
            if (item.is_map())
                add_cell(notebook, item.as_map(), Format::Worksheets, services);
        }
    }
    return {};
}

} // namespace vela_notebook::notebook

#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/data_frame.hpp>
#include <vela_notebook/value/html.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/base64.hpp>
#include <platform/base/text/html_escape.hpp>
#include <platform/html/url.hpp>

#include <algorithm>
#include <set>

namespace vela_notebook::value {

namespace {

    using platform::base::text::escape_html;

    void append_escaped(std::string& output, std::string_view text)
    {
        output.append(escape_html(text));
    }

    // A table cell: a string as its text, anything else as its text form; escaped either way.
    void append_cell_text(std::string& output, Value const& cell)
    {
        if (auto const* text = cell.if_string()) {
            append_escaped(output, *text);
            return;
        }
        append_escaped(output, cell.to_string());
    }

    void append_decimal(std::string& output, std::size_t number)
    {
        output.append(std::to_string(number));
    }

    std::string table_html(std::string_view header, std::string_view body)
    {
        std::string html;
        html.reserve(header.size() + body.size() + 64);
        html.append("<table><thead><tr>").append(header).append("</tr></thead><tbody>");
        html.append(body).append("</tbody></table>");
        return html;
    }

    // The first 100 of `rows` rows, with the total beside them when rows were left out.
    std::string long_table_wrapper(std::string table, std::size_t rows)
    {
        if (rows <= table_sample_rows)
            return table;
        std::string html;
        html.reserve(table.size() + 160);
        html.append("<details tabindex=\"-1\" open><summary>samples</summary><div>");
        html.append(table);
        html.append("</div></details><details tabindex=\"-1\" open><summary>total_rows</summary><div>");
        append_decimal(html, rows);
        html.append("</div></details>");
        return html;
    }

    std::string data_frame_table(Dict const& frame, FrameShape shape)
    {
        auto const row_count = std::min(shape.rows, table_sample_rows);
        std::vector<std::string> rows(row_count);
        std::string header;
        auto const& series = data_frame_series(frame);
        for (auto const& name : data_frame_columns(frame)) {
            header.append("<th>");
            append_escaped(header, name);
            header.append("</th>");
            auto const* cells_value = series.find(name);
            auto const* cells = cells_value ? cells_value->if_list() : nullptr;
            if (!cells) {
                std::string message("<code>invalid values for the column `");
                append_escaped(message, name);
                message.append("`</code>");
                return message;
            }
            auto const count = std::min(row_count, cells->size());
            for (std::size_t row = 0; row < count; ++row) {
                rows[row].append("<td>");
                append_cell_text(rows[row], (*cells)[row]);
                rows[row].append("</td>");
            }
        }
        std::string body;
        for (auto const& row : rows)
            body.append("<tr>").append(row).append("</tr>");
        return long_table_wrapper(table_html(header, body), shape.rows);
    }

    std::string resource_html(media::Mime const& mime, Value const& content, RenderServices const& services)
    {
        auto const type = mime.type();
        bool const playable = type == "image" || type == "audio" || type == "video";
        std::string source;
        if (playable && content.is_bytes())
            source = data_url(mime.to_string(), content.as_bytes().view());
        else if (content.is_string() && (mime.is("image/svg+xml") || mime.is("text/html")))
            source = data_url(mime.to_string(), content.as_string());
        auto const escaped_source = escape_html(source);

        if (type == "image")
            return "<img src=\"" + escaped_source + "\" alt=\"\">";
        if (type == "audio")
            return "<audio controls src=\"" + escaped_source + "\"></audio>";
        if (type == "video")
            return "<video controls src=\"" + escaped_source + "\"></video>";
        if (type == "text") {
            std::string_view const text = content.is_string() ? std::string_view(content.as_string()) : "";
            // An untrusted page: no scripts and no access to the notebook's origin.
            if (mime.is("text/html") && services.inline_html)
                return "<div class=\"html-output\">" + std::string(text) + "</div>";
            if (mime.is("text/html"))
                return "<iframe sandbox src=\"" + escaped_source + "\"></iframe>";
            if (auto const extension = media::extension_of_mime(mime); extension && services.highlight) {
                auto highlighted = services.highlight(text, *extension);
                if (!highlighted.is_error())
                    return highlighted.release_value();
            }
            return "<pre>" + escape_html(text) + "</pre>";
        }
        if (content.is_bytes())
            return "<code>Bytes(" + std::to_string(content.as_bytes().size()) + ")</code>";
        return content.to_html(services);
    }

    std::string string_html(std::string const& text, RenderServices const& services)
    {
        using media::MediaType;
        auto const kind = MediaType::detect(text, services.urls, media::Wait::No);
        auto const escaped = escape_html(text);
        switch (kind.kind()) {
        case MediaType::Hyperlink:
            return "<a href=\"" + escaped + "\">" + escaped + "</a>";
        case MediaType::Image:
            return "<img src=\"" + escaped + "\" alt=\"" + escaped + "\">";
        case MediaType::Audio:
            return "<audio controls src=\"" + escaped + "\"></audio>";
        case MediaType::Video:
            return "<video controls src=\"" + escaped + "\"></video>";
        case MediaType::Document:
        case MediaType::Model:
        case MediaType::Font:
        case MediaType::List:
        case MediaType::Table:
        case MediaType::Dictionary:
        case MediaType::Slider:
        case MediaType::InlineCode:
        case MediaType::CodeBlock:
        case MediaType::DateTime:
        case MediaType::Geography:
        case MediaType::Math:
        case MediaType::Chart:
        case MediaType::Text:
        case MediaType::Binary:
        case MediaType::Error:
        case MediaType::Value:
            return escaped;
        }
        tarn_core::unreachable();
    }

    std::string const* string_entry(Dict const& dict, std::string_view key)
    {
        auto const* entry = dict.find(key);
        return entry ? entry->if_string() : nullptr;
    }

} // namespace

RenderServices RenderServices::defaults()
{
    RenderServices services;
    services.highlight = [](std::string_view code, std::string_view extension) {
        return highlight::highlight_code_by_extension(code, extension);
    };
    return services;
}

std::string Value::to_html() const
{
    return to_html(RenderServices::defaults());
}

std::string Value::to_html(RenderServices const& services) const
{
    switch (kind()) {
    case Kind::String:
        return string_html(as_string(), services);
    case Kind::Bytes:
        return "<code>Bytes(" + std::to_string(as_bytes().size()) + ")</code>";
    case Kind::List:
        return render_table(as_list(), services);
    case Kind::Dict:
        return render_media_dict(as_dict(), services);
    case Kind::Null:
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Float:
        return to_string();
    }
    tarn_core::unreachable();
}

std::string render_media_dict(Dict const& dict, RenderServices const& services)
{
    if (dict.empty())
        return "{}";
    auto const* mime_text = string_entry(dict, "mime_type");
    auto const* content = dict.find("content");
    if (mime_text && content) {
        if (auto mime = media::Mime::parse(*mime_text); !mime.is_error())
            return resource_html(mime.value(), *content, services);
    }
    if (auto const shape = data_frame_shape(dict))
        return data_frame_table(dict, *shape);
    std::string html;
    for (auto const& entry : dict) {
        html.append("<details tabindex=\"-1\" open><summary>");
        append_escaped(html, entry.key);
        html.append("</summary><div>");
        html.append(entry.value.to_html(services));
        html.append("</div></details>");
    }
    return html;
}

std::string render_table(List const& list, RenderServices const&)
{
    if (list.empty())
        return "[]";
    bool const records = std::all_of(list.begin(), list.end(), [](Value const& item) { return item.is_dict(); });
    if (!records) {
        std::string header("<th>index</th>");
        std::string body("<tr><th>value</th>");
        for (std::size_t index = 0; index < list.size(); ++index) {
            header.append("<td>");
            append_decimal(header, index);
            header.append("</td>");
            body.append("<td>");
            append_cell_text(body, list[index]);
            body.append("</td>");
        }
        body.append("</tr>");
        return table_html(header, body);
    }
    std::set<std::string_view> columns;
    for (auto const& item : list) {
        for (auto const& entry : item.as_dict())
            columns.insert(entry.key);
    }
    std::string header;
    for (auto const& column : columns) {
        header.append("<th>");
        append_escaped(header, column);
        header.append("</th>");
    }
    std::string body;
    auto const row_count = std::min(list.size(), table_sample_rows);
    for (std::size_t row = 0; row < row_count; ++row) {
        auto const& record = list[row].as_dict();
        body.append("<tr>");
        for (auto const& column : columns) {
            body.append("<td>");
            if (auto const* cell = record.find(column))
                append_cell_text(body, *cell);
            body.append("</td>");
        }
        body.append("</tr>");
    }
    return long_table_wrapper(table_html(header, body), list.size());
}

std::string search_result_footnote(Dict const& result)
{
    auto const* index = result.find("index");
    if (!index || !index->is_integer() || index->as_integer() < 0)
        return {};
    auto const* title = string_entry(result, "title");
    if (!title || title->empty())
        return {};
    auto const* link = string_entry(result, "link");
    if (!link)
        link = string_entry(result, "url");
    if (!link || link->empty())
        return {};
    std::string line("[^ref_");
    line.append(std::to_string(index->as_integer())).append("]: ");
    if (auto const* icon = string_entry(result, "icon");
        icon && !icon->empty() && platform::html::is_allowed_url(*icon, platform::html::UrlUse::Link))
        line.append("![](").append(*icon).append(") ");
    auto const* site = string_entry(result, "media");
    if (!site)
        site = string_entry(result, "site_name");
    if (site && !site->empty())
        line.append(*site).append(" \xE2\x80\xA2 ");
    if (platform::html::is_allowed_url(*link, platform::html::UrlUse::Link))
        line.append("[").append(*title).append("](").append(*link).append(")");
    else
        line.append(*title);
    line.push_back('\n');
    return line;
}

std::string data_url(std::string_view mime_text, std::string_view bytes)
{
    std::string url("data:");
    if (auto mime = media::Mime::parse(mime_text); !mime.is_error()) {
        url.append(mime.value().essence());
        for (auto const& parameter : mime.value().parameters())
            url.append(";").append(parameter.name).append("=").append(parameter.value);
    } else {
        url.append(mime_text);
    }
    url.append(";base64,").append(platform::base::text::base64_encode(bytes));
    return url;
}

} // namespace vela_notebook::value

/*
 * Renders values as HTML within a size limit. An entry point creates one `Budget` and passes it by
 * reference through `render` and the functions for strings, lists and dictionaries, which call
 * each other for nested values, so all parts draw on the same remainder. Each function charges
 * what it adds, checks for a spent budget before the next item, and marks the rendering as cut
 * when it leaves something out. Besides this, the code builds data URLs and the Markdown footnotes
 * of search results.
 */
#include "vela_notebook/value/html.hpp"

#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/data_frame.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/base64.hpp>
#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>
#include <platform/html/url.hpp>

#include <algorithm>
#include <optional>
#include <set>

namespace vela_notebook::value {

namespace {

    using platform::base::text::escape_html;

    // How many more bytes of HTML a rendering may build. Texts are cut to what is left and items stop once it is
    // spent (the markup that closes what is open comes on top); whatever is left out marks the rendering as cut.
    class Budget {
    public:
        explicit Budget(std::size_t bytes)
            : m_left(bytes)
        {
        }

        [[nodiscard]] bool spent() const { return m_left == 0; }
        [[nodiscard]] std::size_t left() const { return m_left; }
        [[nodiscard]] bool cut() const { return m_cut; }
        void leave_out() { m_cut = true; }

        // Writes the markup whole even when it is longer than what is left, so a tag is not broken
        // in the middle; the remainder then drops to zero.
        void append(std::string& output, std::string_view markup)
        {
            output.append(markup);
            charge(markup.size());
        }

        // Appends the escaped text, or the start of it whose escaped form fits.
        void append_escaped(std::string& output, std::string_view text)
        {
            // Two limits apply: the escaped form has to fit, and the cut has to fall between
            // characters. `fitting_bytes` counts single bytes and may stop inside a multi-byte
            // character, which `utf8_prefix` then leaves out.
            auto const shown = platform::base::text::utf8_prefix(text, fitting_bytes(text));
            if (shown.size() < text.size())
                m_cut = true;
            auto const escaped = escape_html(shown);
            output.append(escaped);
            charge(escaped.size());
        }

        // Appends what was built elsewhere within this budget, which has already paid for it.
        void append_paid(std::string& output, std::string_view html) { output.append(html); }

        // Stops at zero: charging 50 with 20 left gives 0, where a plain subtraction would wrap
        // round to a huge remainder.
        void charge(std::size_t bytes) { m_left -= std::min(bytes, m_left); }

    private:
        // How many bytes of `text` escape to no more than is left: `escape_html` writes five of its characters as
        // references of four to six bytes.
        [[nodiscard]] std::size_t fitting_bytes(std::string_view text) const
        {
            // With 10 bytes left, `a<b<c` grows to 1, 5, 6 and 10; the last character would make
            // 11, so 4 bytes fit.
            std::size_t escaped = 0;
            std::size_t fitting = 0;
            for (; fitting < text.size(); ++fitting) {
                std::size_t grown = 1;
                // These sizes have to match what `escape_html` writes: `&lt;` takes 4 bytes,
                // `&amp;` 5 and `&quot;` 6. A size too small here would let texts run over the
                // limit.
                switch (text[fitting]) {
                case '<':
                case '>':
                    grown = 4;
                    break;
                case '&':
                case '\'':
                    grown = 5;
                    break;
                case '"':
                    grown = 6;
                    break;
                default:
                    break;
                }
                if (escaped + grown > m_left)
                    break;
                escaped += grown;
            }
            return fitting;
        }

        std::size_t m_left;
        bool m_cut { false };
    };

    // Declared ahead because `resource_html` and `dict_html` call it for nested values.
    std::string render(Value const& value, RenderServices const& services, Budget& budget);

    // A table cell: a string as its text, anything else as its text form; escaped either way.
    void append_cell_text(std::string& output, Value const& cell, Budget& budget)
    {
        if (auto const* text = cell.if_string()) {
            budget.append_escaped(output, *text);
            return;
        }
        std::string text;
        // The remainder bounds the text form too, so a huge nested value is not written out in
        // full just to be cut afterwards. Escaping can still lengthen the text, which
        // `append_escaped` handles.
        if (!cell.fmt(text, budget.left()))
            budget.leave_out();
        budget.append_escaped(output, text);
    }

    void append_decimal(std::string& output, std::size_t number, Budget& budget)
    {
        budget.append(output, std::to_string(number));
    }

    // The markup around a table's rows, which comes on top of the limit like the markup that closes what is open.
    constexpr std::string_view table_start = "<table><thead><tr>";
    constexpr std::string_view table_middle = "</tr></thead><tbody>";
    constexpr std::string_view table_end = "</tbody></table>";
    constexpr std::string_view samples_start = "<details tabindex=\"-1\" open><summary>samples</summary><div>";
    constexpr std::string_view samples_end
        = "</div></details><details tabindex=\"-1\" open><summary>total_rows</summary><div>";
    constexpr std::string_view total_end = "</div></details>";

    // Joins finished parts and charges nothing: the callers have charged the header and the cells
    // already.
    std::string table_html(std::string_view header, std::string_view body)
    {
        std::string html;
        html.reserve(header.size() + body.size() + 64);
        html.append(table_start).append(header).append(table_middle);
        html.append(body).append(table_end);
        return html;
    }

    // The first 100 of `rows` rows, with the total beside them when rows were left out.
    std::string long_table_wrapper(std::string table, std::size_t rows)
    {
        // `rows` is the full count, not the number shown. With 250 rows the table goes under
        // "samples" and 250 under "total_rows"; up to the sample size the table is returned as it
        // is.
        if (rows <= table_sample_rows)
            return table;
        std::string html;
        html.reserve(table.size() + 160);
        html.append(samples_start);
        html.append(table);
        html.append(samples_end);
        html.append(std::to_string(rows));
        html.append(total_end);
        return html;
    }

    // Builds the table column by column, the way the frame stores it: each entry of `rows`
    // collects the cells of one row, and the `<tr>` tags are added at the end.
    std::string data_frame_table(Dict const& frame, FrameShape shape, Budget& budget)
    {
        auto const row_count = std::min(shape.rows, table_sample_rows);
        std::vector<std::string> rows(row_count);
        std::string header;
        auto const& series = data_frame_series(frame);
        for (auto const& name : data_frame_columns(frame)) {
            // A column that cannot start is left out together with its heading, and so are those
            // after it.
            if (budget.spent()) {
                budget.leave_out();
                break;
            }
            auto const* cells_value = series.find(name);
            // A name without a list of cells replaces the whole table with a message instead of
            // leaving a gap.
            auto const* cells = cells_value ? cells_value->if_list() : nullptr;
            if (!cells) {
                std::string message("<code>invalid values for the column `");
                message.append(escape_html(name));
                message.append("`</code>");
                return message;
            }
            budget.append(header, "<th>");
            budget.append_escaped(header, name);
            budget.append(header, "</th>");
            // `rows` may have become shorter than the sample when an earlier column ran out of
            // budget, so its current size is the bound.
            auto const count = std::min(rows.size(), cells->size());
            for (std::size_t row = 0; row < count; ++row) {
                // The rows this column cannot reach go from every column, so that the table stays whole.
                if (budget.spent()) {
                    budget.leave_out();
                    // If the budget ends at row 40 of the second column, the table keeps rows 0 to
                    // 39, and the cells the first column had from row 40 on are dropped.
                    rows.resize(row);
                    break;
                }
                budget.append(rows[row], "<td>");
                append_cell_text(rows[row], (*cells)[row], budget);
                budget.append(rows[row], "</td>");
            }
        }
        std::string body;
        for (auto const& row : rows)
            body.append("<tr>").append(row).append("</tr>");
        // Passes the frame's own row count, so the total is right even when the budget shortened
        // the table.
        return long_table_wrapper(table_html(header, body), shape.rows);
    }

    // The text of a text resource that fits, marking the rendering as cut when that is not all of it.
    std::string_view shown_text(std::string_view text, Budget& budget)
    {
        // Measures the text before escaping or highlighting; what these add is charged when the
        // result is known.
        auto const shown = platform::base::text::utf8_prefix(text, budget.left());
        if (shown.size() < text.size())
            budget.leave_out();
        return shown;
    }

    // Renders a `mime_type` and `content` pair: media as players or images with a data URL, text
    // as a page, highlighted code or `<pre>`, and other types by their content. The markup around
    // these is not charged, while the data, which makes up the bulk, is.
    std::string resource_html(
        media::Mime const& mime, Value const& content, RenderServices const& services, Budget& budget)
    {
        auto const type = mime.type();
        bool const playable = type == "image" || type == "audio" || type == "video";
        // Decides how a page is shown: with `inline_html` its markup becomes part of the output,
        // otherwise it goes into a frame as a data URL.
        bool const inline_page = mime.is("text/html") && services.inline_html;
        // The resource as a data URL, which is whole or useless: one that would not fit is not encoded at all.
        std::optional<std::string_view> encoded;
        // Media come from bytes; SVG and framed pages may also come from strings, which are
        // encoded the same way. The view points into `content`, so nothing is copied before the
        // size is checked.
        if (playable && content.is_bytes())
            encoded = content.as_bytes().view();
        else if (content.is_string() && (mime.is("image/svg+xml") || (mime.is("text/html") && !inline_page)))
            encoded = content.as_string();
        // Base64 turns every 3 bytes, the last group filled up, into 4 characters: 100 bytes make
        // 34 groups and so 136 characters. The check comes before the encoding, which saves
        // building a large string just to drop it.
        if (encoded && (encoded->size() + 2) / 3 * 4 > budget.left()) {
            budget.leave_out();
            return "<code>" + escape_html(mime.essence()) + ", not shown</code>";
        }
        std::string const source = encoded ? data_url(mime.to_string(), *encoded) : std::string();
        // The type's parameters are copied into the URL and may hold characters that would end the
        // attribute.
        auto const escaped_source = escape_html(source);
        budget.charge(escaped_source.size());

        if (type == "image")
            return "<img src=\"" + escaped_source + "\" alt=\"\">";
        if (type == "audio")
            return "<audio controls src=\"" + escaped_source + "\"></audio>";
        if (type == "video")
            return "<video controls src=\"" + escaped_source + "\"></video>";
        if (type == "text") {
            std::string_view const text = content.is_string() ? std::string_view(content.as_string()) : "";
            // An untrusted page: no scripts and no access to the notebook's origin.
            if (inline_page) {
                auto const shown = shown_text(text, budget);
                budget.charge(shown.size());
                return "<div class=\"html-output\">" + std::string(shown) + "</div>";
            }
            if (mime.is("text/html"))
                return "<iframe sandbox src=\"" + escaped_source + "\"></iframe>";
            auto const shown = shown_text(text, budget);
            // Highlighting needs both a known extension for the type and a highlighter. If either
            // is missing, or highlighting fails, the text is shown plain in `<pre>` below.
            if (auto const extension = media::extension_of_mime(mime); extension && services.highlight) {
                auto highlighted = services.highlight(shown, *extension);
                if (!highlighted.is_error()) {
                    // The highlighter's markup can be longer than the remainder; the charge then
                    // leaves nothing for later items.
                    budget.charge(highlighted.value().size());
                    return highlighted.release_value();
                }
            }
            std::string html("<pre>");
            budget.append_escaped(html, shown);
            html.append("</pre>");
            return html;
        }
        // Bytes of a type with no view of its own show as their size. Other content, such as a
        // dictionary under a JSON type, is rendered as an ordinary value.
        if (content.is_bytes())
            return "<code>Bytes(" + std::to_string(content.as_bytes().size()) + ")</code>";
        return render(content, services, budget);
    }

    std::string string_html(std::string const& text, RenderServices const& services, Budget& budget)
    {
        using media::MediaType;
        // A text that does not fit shows as the start of its text: a cut address would lead elsewhere.
        if (text.size() > budget.left()) {
            std::string html;
            budget.append_escaped(html, text);
            return html;
        }
        // Detection gets the whole text, which is why the cut case returned earlier.
        auto const kind = MediaType::detect(text, services.urls, media::Wait::No);
        auto const escaped = escape_html(text);
        budget.charge(escaped.size());
        // Links, images, audio and video become elements; every other kind shows as escaped text.
        // The kinds are listed without a default so that a compiler can warn when a new one is not
        // handled.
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

    std::string dict_html(Dict const& dict, RenderServices const& services, Budget& budget)
    {
        // Has to come first: `data_frame_shape` accepts an empty dictionary as a frame of 0 by 0,
        // which would show as an empty table.
        if (dict.empty())
            return "{}";
        auto const* mime_text = string_entry(dict, "mime_type");
        auto const* content = dict.find("content");
        // The media form goes before the table form. A `mime_type` that does not parse is no
        // error; the dictionary is then shown like any other.
        if (mime_text && content) {
            if (auto mime = media::Mime::parse(*mime_text); !mime.is_error())
                return resource_html(mime.value(), *content, services, budget);
        }
        // Any dictionary whose values are lists of one length counts as a frame, so `{a: [1, 2],
        // b: [3, 4]}` shows as a table and not as two sections.
        if (auto const shape = data_frame_shape(dict))
            return data_frame_table(dict, *shape, budget);
        std::string html;
        for (auto const& entry : dict) {
            if (budget.spent()) {
                budget.leave_out();
                break;
            }
            budget.append(html, "<details tabindex=\"-1\" open><summary>");
            budget.append_escaped(html, entry.key);
            budget.append(html, "</summary><div>");
            // The nested call has charged its output to the same budget, so charging it again here
            // would count it twice.
            budget.append_paid(html, render(entry.value, services, budget));
            budget.append(html, "</div></details>");
        }
        return html;
    }

    std::string list_html(List const& list, Budget& budget)
    {
        // `std::all_of` is true for an empty list, which would then be shown as a table of records
        // without columns.
        if (list.empty())
            return "[]";
        bool const records = std::all_of(list.begin(), list.end(), [](Value const& item) { return item.is_dict(); });
        // A list with any item that is not a dictionary becomes a table lying on its side: `[7,
        // 8]` has a heading row with index, 0, 1 and one body row with value, 7, 8. Its length is
        // limited by the budget, not by the sample size.
        if (!records) {
            std::string header;
            std::string body;
            budget.append(header, "<th>index</th>");
            budget.append(body, "<tr><th>value</th>");
            for (std::size_t index = 0; index < list.size(); ++index) {
                if (budget.spent()) {
                    budget.leave_out();
                    break;
                }
                budget.append(header, "<td>");
                append_decimal(header, index, budget);
                budget.append(header, "</td>");
                budget.append(body, "<td>");
                append_cell_text(body, list[index], budget);
                budget.append(body, "</td>");
            }
            // Closes the row after a cut as well, so the table is well formed in both cases.
            budget.append(body, "</tr>");
            return table_html(header, body);
        }
        // The union of all records' keys, sorted by name. The views point into `list`.
        std::set<std::string_view> columns;
        for (auto const& item : list) {
            for (auto const& entry : item.as_dict())
                columns.insert(entry.key);
        }
        std::string header;
        // Counts the headings written before the budget ran out; the rows below stop at the same
        // column, so cells and headings stay aligned.
        std::size_t shown_columns = 0;
        for (auto const& column : columns) {
            if (budget.spent()) {
                budget.leave_out();
                break;
            }
            budget.append(header, "<th>");
            budget.append_escaped(header, column);
            budget.append(header, "</th>");
            ++shown_columns;
        }
        std::string body;
        auto const row_count = std::min(list.size(), table_sample_rows);
        for (std::size_t row = 0; row < row_count; ++row) {
            // Checked once per row: a row that has started gets all its cells, with their texts
            // cut to what is left.
            if (budget.spent()) {
                budget.leave_out();
                break;
            }
            auto const& record = list[row].as_dict();
            budget.append(body, "<tr>");
            auto column = columns.begin();
            for (std::size_t shown = 0; shown < shown_columns; ++shown, ++column) {
                budget.append(body, "<td>");
                // A record without this key gets an empty cell, which keeps the later cells in
                // their columns.
                if (auto const* cell = record.find(*column))
                    append_cell_text(body, *cell, budget);
                budget.append(body, "</td>");
            }
            budget.append(body, "</tr>");
        }
        return long_table_wrapper(table_html(header, body), list.size());
    }

    // Sends a value to the function for its kind. Dictionaries come back here for their entries,
    // whereas list items show as cell text and are not rendered as HTML of their own.
    std::string render(Value const& value, RenderServices const& services, Budget& budget)
    {
        switch (value.kind()) {
        case Kind::String:
            return string_html(value.as_string(), services, budget);
        case Kind::Bytes: {
            std::string html;
            budget.append(html, "<code>Bytes(" + std::to_string(value.as_bytes().size()) + ")</code>");
            return html;
        }
        case Kind::List:
            return list_html(value.as_list(), budget);
        case Kind::Dict:
            return dict_html(value.as_dict(), services, budget);
        case Kind::Null:
        case Kind::Bool:
        case Kind::Integer:
        case Kind::Float: {
            std::string html;
            budget.append(html, value.to_string());
            return html;
        }
        }
        tarn_core::unreachable();
    }

} // namespace

RenderServices RenderServices::defaults()
{
    RenderServices services;
    // The lambda captures nothing, so the returned services can be copied and outlive this
    // function.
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
    // Drops the mark for a cut rendering; callers that need it use `render_value_html`.
    return render_value_html(*this, services).html;
}

BoundedHtml render_value_html(Value const& value, RenderServices const& services)
{
    // Each call starts with the full limit, and every nested rendering below shares this one
    // object.
    Budget budget(services.limit);
    auto html = render(value, services, budget);
    return BoundedHtml { std::move(html), budget.cut() };
}

std::string render_media_dict(Dict const& dict, RenderServices const& services)
{
    // Starts a budget of its own, so the limit covers this dictionary alone, and a cut is not
    // reported to the caller.
    Budget budget(services.limit);
    return dict_html(dict, services, budget);
}

std::string render_table(List const& list, RenderServices const& services)
{
    Budget budget(services.limit);
    return list_html(list, budget);
}

// Makes one Markdown footnote line from a search result, or an empty string when the index is
// missing or negative, or when the title or the address is missing or empty. Index 2, title "T"
// and medium "M" give `[^ref_2]: M • [T](...)` and a line end.
std::string search_result_footnote(Dict const& result)
{
    auto const* index = result.find("index");
    if (!index || !index->is_integer() || index->as_integer() < 0)
        return {};
    auto const* title = string_entry(result, "title");
    if (!title || title->empty())
        return {};
    auto const* link = string_entry(result, "link");
    // `url` stands in when `link` is absent or not a string; an empty `link` is not replaced and
    // ends in the empty result below.
    if (!link)
        link = string_entry(result, "url");
    if (!link || link->empty())
        return {};
    std::string line("[^ref_");
    line.append(std::to_string(index->as_integer())).append("]: ");
    // The icon is optional: one that is missing, empty or refused as a link is left out, and the
    // rest of the line stays.
    if (auto const* icon = string_entry(result, "icon");
        icon && !icon->empty() && platform::html::is_allowed_url(*icon, platform::html::UrlUse::Link))
        line.append("![](").append(*icon).append(") ");
    auto const* site = string_entry(result, "media");
    if (!site)
        site = string_entry(result, "site_name");
    // The bytes are the UTF-8 form of the bullet sign, which separates the medium from the title.
    if (site && !site->empty())
        line.append(*site).append(" \xE2\x80\xA2 ");
    // With an address that is not allowed, the footnote still names its source but has no link.
    if (platform::html::is_allowed_url(*link, platform::html::UrlUse::Link))
        line.append("[").append(*title).append("](").append(*link).append(")");
    else
        line.append(*title);
    line.push_back('\n');
    return line;
}

// Builds the URL from the type and the Base64 form of the bytes: "image/png" with the bytes `hi`
// gives `data:image/png;base64,aGk=`.
std::string data_url(std::string_view mime_text, std::string_view bytes)
{
    std::string url("data:");
    // A type that parses is written in its parsed form, with its parameters as `;name=value`; one
    // that does not is copied unchanged. Callers that put the URL into an attribute have to escape
    // it, as `resource_html` does.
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

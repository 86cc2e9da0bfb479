#include "schema/rss.hpp"

#include "agent.hpp"
#include "schema/answer.hpp"
#include "schema/http.hpp"
#include "text/title_case.hpp"
#include "value/build.hpp"

#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/xml/reader.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace vela_notebook::schema {

namespace {

    using value::Dict;
    using value::Value;

    enum class FeedFormat : std::uint8_t {
        Rss,
        Atom,
        JsonFeed,
    };

    std::optional<FeedFormat> feed_format(std::string_view media_type)
    {
        if (media_type == "text/xml" || media_type == "application/xml" || media_type == "application/rss+xml")
            return FeedFormat::Rss;
        if (media_type == "application/atom+xml")
            return FeedFormat::Atom;
        if (media_type == "application/json" || media_type == "application/feed+json")
            return FeedFormat::JsonFeed;
        return std::nullopt;
    }

    bool is_white_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // What an entry reader does with an element inside an entry.
    struct EntryRules {
        std::string_view entry_element;
        // The field a start tag names, or none.
        std::optional<std::string_view> (*field_of)(std::string_view element);
        // What a start or empty-element tag contributes besides its field.
        void (*start_tag)(platform::xml::Event const& event, Dict& entry);
        void (*empty_tag)(platform::xml::Event const& event, Dict& entry, std::vector<std::string>& categories);
    };

    std::optional<std::string_view> rss_field(std::string_view element)
    {
        constexpr std::array<std::string_view, 6> plain
            = { "title", "link", "description", "content", "pubDate", "category" };
        for (auto const name : plain) {
            if (name == element)
                return name;
        }
        constexpr std::array<std::string_view, 5> dublin_core
            = { "dc:date", "dc:type", "dc:source", "dc:creator", "dc:subject" };
        for (auto const name : dublin_core) {
            if (name == element)
                return name.substr(3);
        }
        return std::nullopt;
    }

    void rss_start_tag(platform::xml::Event const& event, Dict& entry)
    {
        if (event.name != "media:content")
            return;
        auto const type = event.attribute("type");
        auto const url = event.attribute("url");
        if (type && (*type == "image/png" || *type == "image/jpg") && url)
            value::dict_insert_str(entry, "image", *url);
    }

    void rss_empty_tag(platform::xml::Event const&, Dict&, std::vector<std::string>&) { }

    std::optional<std::string_view> atom_field(std::string_view element)
    {
        constexpr std::array<std::string_view, 6> names
            = { "title", "id", "summary", "content", "updated", "category" };
        for (auto const name : names) {
            if (name == element)
                return name;
        }
        return std::nullopt;
    }

    void atom_start_tag(platform::xml::Event const&, Dict&) { }

    void atom_empty_tag(platform::xml::Event const& event, Dict& entry, std::vector<std::string>& categories)
    {
        if (event.name == "link") {
            if (auto const href = event.attribute("href"))
                value::dict_insert_str(entry, "link", *href);
        } else if (event.name == "category") {
            if (auto const term = event.attribute("term"))
                categories.emplace_back(*term);
        }
    }

    Result<std::vector<Dict>> read_entries(std::string_view text, EntryRules const& rules)
    {
        platform::xml::Reader reader(text);
        platform::xml::Event event;
        std::vector<Dict> entries;
        Dict entry;
        std::vector<std::string> categories;
        std::optional<std::string_view> field;
        bool inside = false;
        while (true) {
            if (auto error = reader.next(event))
                return error::notebook_error(error->to_string());
            switch (event.kind) {
            case platform::xml::EventKind::Start:
                if (event.name == rules.entry_element) {
                    inside = true;
                } else if (inside) {
                    if (auto const named = rules.field_of(event.name))
                        field = named;
                    rules.start_tag(event, entry);
                }
                break;
            case platform::xml::EventKind::Empty:
                if (inside)
                    rules.empty_tag(event, entry, categories);
                break;
            case platform::xml::EventKind::Text:
            case platform::xml::EventKind::CData:
                if (inside && field) {
                    if (*field == "category")
                        categories.emplace_back(event.text);
                    else
                        value::dict_insert_str(entry, *field, event.text);
                    field.reset();
                }
                break;
            case platform::xml::EventKind::End:
                if (inside && event.name == rules.entry_element) {
                    value::dict_insert_list(entry, "categories", std::move(categories));
                    entries.push_back(std::move(entry));
                    entry = Dict();
                    categories = {};
                    inside = false;
                }
                break;
            case platform::xml::EventKind::Eof:
                return entries;
            }
        }
    }

    std::string const* text_of(Dict const& entry, std::string_view key)
    {
        auto const* found = entry.find(key);
        return found ? found->if_string() : nullptr;
    }

    std::string replace_line_feeds(std::string_view text)
    {
        std::string out(text);
        std::replace(out.begin(), out.end(), '\n', ' ');
        return out;
    }

    std::string unescape_quotes(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t index = 0; index < text.size(); ++index) {
            if (text[index] == '\\' && index + 1 < text.size() && text[index + 1] == '"')
                continue;
            out.push_back(text[index]);
        }
        return out;
    }

    // The layout the three renderers share; `format` decides the keys and the RSS-only parts.
    std::string render_entries(std::vector<Dict> const& entries, FeedFormat format)
    {
        auto const link_key = format == FeedFormat::JsonFeed ? "url" : "link";
        auto const tags_key = format == FeedFormat::JsonFeed ? "tags" : "categories";
        std::string out;
        for (auto const& entry : entries) {
            auto const* link = text_of(entry, link_key);
            auto const* title = text_of(entry, "title");
            if (!link || !title)
                continue;
            out.append("1. ");
            if (format == FeedFormat::Rss) {
                for (auto const key : { "type", "subject" }) {
                    if (auto const* text = text_of(entry, key)) {
                        out.append(text::title_case(*text));
                        out.append(" \xE2\x80\xA2 ");
                    }
                }
            }
            if (auto const* tags = entry.find(tags_key); tags && tags->is_list()) {
                for (auto const& tag : tags->as_list()) {
                    if (auto const* text = tag.if_string()) {
                        out.append(*text);
                        out.append(" \xE2\x80\xA2 ");
                    }
                }
            }
            auto const date_key = format == FeedFormat::Rss ? "pubDate"
                : format == FeedFormat::Atom                ? "updated"
                                                            : "date_published";
            if (auto const* date = text_of(entry, date_key)) {
                out.append(format == FeedFormat::Atom ? "Updated at " : "Published at ");
                out.append(normalize_feed_date(*date));
                out.append(" \xE2\x80\xA2 ");
            }
            out.append("[Original link](");
            out.append(*link);
            out.append(")\n\n\t#### ");
            out.append(replace_line_feeds(*title));
            out.append("\n");

            std::array<std::string_view, 3> summary_keys {};
            switch (format) {
            case FeedFormat::Rss:
                summary_keys = { "description", "content", "" };
                break;
            case FeedFormat::Atom:
                summary_keys = { "summary", "content", "" };
                break;
            case FeedFormat::JsonFeed:
                summary_keys = { "summary", "content_text", "content_html" };
                break;
            }
            for (auto const key : summary_keys) {
                auto const* summary = key.empty() ? nullptr : text_of(entry, key);
                if (!summary)
                    continue;
                out.append("\n\t ");
                out.append(format == FeedFormat::JsonFeed ? replace_line_feeds(*summary)
                                                          : replace_line_feeds(unescape_quotes(*summary)));
                out.append("\n");
                break;
            }
            if (format != FeedFormat::Atom) {
                if (auto const* image = text_of(entry, "image")) {
                    out.append("\n\t <img src=\"");
                    out.append(*image);
                    out.append("\" alt=\"\">\n");
                }
            }
        }
        return out;
    }

    Value markdown_result(std::string_view markdown)
    {
        Dict result;
        value::dict_insert_str(result, "mime_type", "text/markdown");
        value::dict_insert_str(result, "content", markdown::preprocess_markdown(markdown).text());
        return Value(std::move(result));
    }

} // namespace

Result<std::vector<Dict>> parse_rss_items(std::string_view text)
{
    return read_entries(text, EntryRules { "item", rss_field, rss_start_tag, rss_empty_tag });
}

Result<std::vector<Dict>> parse_atom_entries(std::string_view text)
{
    return read_entries(text, EntryRules { "entry", atom_field, atom_start_tag, atom_empty_tag });
}

Result<std::vector<Dict>> parse_json_feed_items(tarn_core::json::Value const& document)
{
    auto const converted = value::value_from_json(document);
    auto const* feed = converted.if_dict();
    if (!feed)
        return error::notebook_error("invalid JSON Feed format");
    auto const* items = feed->find("items");
    if (!items || !items->is_list())
        return error::notebook_error("JSON Feed items should be an array of objects");
    std::vector<Dict> entries;
    for (auto const& item : items->as_list()) {
        if (auto const* dict = item.if_dict())
            entries.push_back(*dict);
    }
    return entries;
}

std::string render_rss_items(std::vector<Dict> entries)
{
    return render_entries(entries, FeedFormat::Rss);
}

std::string render_atom_entries(std::vector<Dict> entries)
{
    return render_entries(entries, FeedFormat::Atom);
}

std::string render_json_feed_items(std::vector<Dict> entries)
{
    return render_entries(entries, FeedFormat::JsonFeed);
}

std::string_view normalize_feed_date(std::string_view date)
{
    // "^[0-9]{4}-[0-9]{2}-[0-9]{2}"
    constexpr std::string_view iso_date_shape = "dddd-dd-dd";
    bool const iso_date = date.size() >= iso_date_shape.size()
        && std::equal(iso_date_shape.begin(), iso_date_shape.end(), date.begin(),
            [](char shape, char c) { return shape == 'd' ? is_digit(c) : c == shape; });
    if (iso_date)
        return date.substr(0, iso_date_shape.size());
    while (date.ends_with("0000"))
        date.remove_suffix(4);
    while (!date.empty() && (date.back() == '+' || date.back() == '-'))
        date.remove_suffix(1);
    while (!date.empty() && is_white_space(date.front()))
        date.remove_prefix(1);
    while (!date.empty() && is_white_space(date.back()))
        date.remove_suffix(1);
    // "[T\s][0-9]{2}:[0-9]{2}:[0-9]{2}$"
    constexpr std::string_view time_shape = "dd:dd:dd";
    if (date.size() > time_shape.size()) {
        auto const time = date.substr(date.size() - time_shape.size());
        char const separator = date[date.size() - time_shape.size() - 1];
        bool const is_time = std::equal(time_shape.begin(), time_shape.end(), time.begin(),
            [](char shape, char c) { return shape == 'd' ? is_digit(c) : c == shape; });
        if (is_time && (separator == 'T' || is_white_space(separator)))
            date.remove_suffix(time_shape.size() + 1);
    }
    return date;
}

Result<Value> fetch_feed(Dict table)
{
    auto const client = agent::shared(agent::Use::Schema);
    if (client.is_error())
        return error::from_core_error(client.error());
    return fetch_feed(std::move(table), *client.value());
}

Result<Value> fetch_feed(Dict table, tarn_core::http::Client const& client)
{
    auto const* url = table.find("url");
    if (!url || !url->is_string())
        return error::notebook_error("a `url` should be specified");
    auto request = schema_request("GET", url->as_string());
    request.max_body_bytes = max_whole_body_bytes;
    auto const response = TARN_TRY(send_schema_request(client, request));
    auto const content_type = response.header("Content-Type");
    if (!content_type)
        return error::notebook_error("unknown content type for RSS");
    auto const media_type = content_type->substr(0, content_type->find(';'));
    auto const format = feed_format(media_type);
    if (!format)
        return error::notebook_error("invalid MIME type `" + std::string(media_type) + "` for RSS");
    switch (*format) {
    case FeedFormat::Rss:
        return markdown_result(render_rss_items(TARN_TRY(parse_rss_items(TARN_TRY(answer_text(response))))));
    case FeedFormat::Atom:
        return markdown_result(render_atom_entries(TARN_TRY(parse_atom_entries(TARN_TRY(answer_text(response))))));
    case FeedFormat::JsonFeed: {
        auto parsed = tarn_core::json::parse(response.body);
        if (parsed.is_error())
            return error::from_core_error(parsed.error());
        return markdown_result(render_json_feed_items(TARN_TRY(parse_json_feed_items(parsed.value()))));
    }
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::schema

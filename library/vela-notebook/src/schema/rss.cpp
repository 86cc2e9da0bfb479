/*
 * Fetches a feed and turns it into a Markdown list. The media type of the answer separates XML
 * from JSON; for XML the root element then decides between RSS and Atom. Both XML formats go
 * through one event loop, steered by a small rule set, and every format ends up as a list of dicts
 * that a shared renderer writes out. Relative links must be made absolute before rendering: the
 * XML loop does it while reading, and the JSON path does it after parsing. Failures are returned
 * as errors at the step where they occur.
 */
#include "schema/rss.hpp"

#include "agent.hpp"
#include "readable/url.hpp"
#include "schema/answer.hpp"
#include "schema/http.hpp"
#include "text/charset.hpp"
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
#include <cctype>
#include <optional>
#include <utility>

namespace vela_notebook::schema {

namespace {

    using value::Dict;
    using value::Value;

    // Selects the keys and layout in `render_entries`. Detection from XML yields just the first
    // two; a JSON Feed is recognised by its media type alone.
    enum class FeedFormat : std::uint8_t {
        Rss,
        Atom,
        JsonFeed,
    };

    // What an answer's media type says: an XML document, whose root element then names the format, or a JSON Feed.
    enum class FeedSyntax : std::uint8_t {
        Xml,
        Json,
    };

    // Compares whole names, ignoring letter case, so parameters such as a charset and surrounding
    // blanks must be cut off first, as `fetch_feed` does. A type outside both lists gives none,
    // which the caller reports as an error.
    std::optional<FeedSyntax> feed_syntax(std::string_view media_type)
    {
        constexpr std::array<std::string_view, 7> xml_types = { "text/xml", "application/xml", "application/rss+xml",
            "text/rss+xml", "application/atom+xml", "text/atom+xml", "application/rdf+xml" };
        std::string lowered(media_type);
        // The parameter is unsigned because `std::tolower` is undefined for negative values other
        // than EOF.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
            [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
        if (std::find(xml_types.begin(), xml_types.end(), lowered) != xml_types.end())
            return FeedSyntax::Xml;
        if (lowered == "application/json" || lowered == "application/feed+json")
            return FeedSyntax::Json;
        return std::nullopt;
    }

    // Drops a namespace prefix: "rdf:RDF" gives "RDF", and "feed" stays as it is.
    std::string_view local_name(std::string_view name)
    {
        auto const colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    // Static hosts serve Atom as text/xml or application/xml as often as RSS: the root element decides.
    Result<FeedFormat> xml_feed_format(std::string_view text)
    {
        // Reads no further than the first element. The entries are read later by a separate reader
        // that starts again at the beginning of the text.
        platform::xml::Reader reader(text);
        platform::xml::Event event;
        while (true) {
            if (auto error = reader.next(event))
                return error::notebook_error(error->to_string());
            switch (event.kind) {
            // An empty-element root such as `<feed/>` counts as well; it names a format and leads
            // to a feed without entries.
            case platform::xml::EventKind::Start:
            case platform::xml::EventKind::Empty:
                if (event.name == "rss" || local_name(event.name) == "RDF")
                    return FeedFormat::Rss;
                if (local_name(event.name) == "feed")
                    return FeedFormat::Atom;
                return error::notebook_error(
                    "fail to read the feed: the root element `" + std::string(event.name) + "` is no rss, RDF or feed");
            case platform::xml::EventKind::End:
            // Content before the root does not decide anything, so the loop reads on until an
            // element or the end of the document.
            case platform::xml::EventKind::Text:
            case platform::xml::EventKind::CData:
                continue;
            case platform::xml::EventKind::Eof:
                return error::notebook_error("fail to read the feed: the document has no root element");
            }
        }
    }

    // The encoding an XML declaration names (`<?xml version="1.0" encoding="ISO-8859-1"?>`), or none.
    std::optional<std::string> declared_encoding(std::string_view body)
    {
        // The declaration counts only at the very first byte; with a blank line before it the
        // encoding is not looked up.
        if (!body.starts_with("<?xml"))
            return std::nullopt;
        auto const declaration = body.substr(0, body.find("?>"));
        auto const key = declaration.find("encoding");
        if (key == std::string_view::npos)
            return std::nullopt;
        auto position = declaration.find_first_of("\"'", key);
        if (position == std::string_view::npos)
            return std::nullopt;
        // The value ends at the same kind of quote that opened it, since XML allows both:
        // `encoding='latin1'` gives latin1.
        auto const quote = declaration[position];
        auto const end = declaration.find(quote, position + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        return std::string(declaration.substr(position + 1, end - position - 1));
    }

    // The text of an XML feed: by the charset of the Content-Type, else by a byte-order mark, else by the XML
    // declaration's encoding, else UTF-8.
    Result<std::string> xml_text(tarn_core::http::Response const& response)
    {
        auto const content_type = response.header("Content-Type");
        if (content_type && text::content_type_charset(*content_type))
            return answer_text(response);
        TARN_TRY(check_whole_body(response.body));
        std::string_view const body = response.body;
        // The two byte orders share one charset name, and the mark is left in the body handed to
        // the decoder.
        if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF"))
            return text::decode_charset(body, "UTF-16");
        // Drops the three bytes of the UTF-8 mark so that the text starts with the markup; the
        // rest is taken over without conversion.
        if (body.starts_with("\xEF\xBB\xBF"))
            return std::string(body.substr(3));
        // Reached only without a charset in the header and without a mark, so the declaration
        // cannot override either of them.
        return text::decode_charset(body, declared_encoding(body).value_or("utf-8"));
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
        // Compared with the full element name, prefix included.
        std::string_view entry_element;
        // The field a start tag names, or none.
        std::optional<std::string_view> (*field_of)(std::string_view element);
        // What a start or empty-element tag contributes besides its field.
        // `base` is the address relative links in the tag resolve against.
        void (*start_tag)(platform::xml::Event const& event, std::string_view base, Dict& entry);
        // Gets the category list as well, because an entry can have several categories and they
        // are stored in the dict together when the entry ends.
        void (*empty_tag)(platform::xml::Event const& event, std::string_view base, Dict& entry,
            std::vector<std::string>& categories);
        // An element inside an entry whose children belong to something else (Atom's `source`, the feed an entry was
        // copied from), or empty.
        std::string_view foreign_element;
    };

    // Maps an element to the key its text is stored under. The returned view refers to a string
    // constant and not to `element`, so `read_entries` can keep it while later events overwrite
    // the current one.
    std::optional<std::string_view> rss_field(std::string_view element)
    {
        constexpr std::array<std::string_view, 6> plain
            = { "title", "link", "description", "content", "pubDate", "category" };
        for (auto const name : plain) {
            if (name == element)
                return name;
        }
        // Full text beside the short description, read where the description is missing or empty.
        if (element == "content:encoded")
            return "content";
        // The prefix is cut off for the key: "dc:type" is stored as "type" and "dc:subject" as
        // "subject", the names the renderer looks up.
        constexpr std::array<std::string_view, 5> dublin_core
            = { "dc:date", "dc:type", "dc:source", "dc:creator", "dc:subject" };
        for (auto const name : dublin_core) {
            if (name == element)
                return name.substr(3);
        }
        return std::nullopt;
    }

    // A relative address resolved against `base`; unchanged without a base.
    std::string absolute_address(std::string_view base, std::string_view address)
    {
        return base.empty() ? std::string(address) : readable::resolve_url(base, address);
    }

    // The image address is an attribute, so it cannot come in as field text. Both `type` and `url`
    // must be present, and a relative address is resolved here because the base in force is known
    // only while reading.
    void rss_start_tag(platform::xml::Event const& event, std::string_view base, Dict& entry)
    {
        if (event.name != "media:content")
            return;
        auto const type = event.attribute("type");
        auto const url = event.attribute("url");
        if (type && (*type == "image/png" || *type == "image/jpg") && url)
            value::dict_insert_string(entry, "image", absolute_address(base, *url));
    }

    void rss_empty_tag(platform::xml::Event const&, std::string_view, Dict&, std::vector<std::string>&) { }

    // "link" is missing on purpose of the format: Atom keeps the address in an `href` attribute,
    // which `atom_empty_tag` reads.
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

    void atom_start_tag(platform::xml::Event const&, std::string_view, Dict&) { }

    // Handles the elements that carry their data in attributes: `<category term="news"/>` adds
    // "news" to the list, and a link's `href` is stored as an absolute address.
    void atom_empty_tag(
        platform::xml::Event const& event, std::string_view base, Dict& entry, std::vector<std::string>& categories)
    {
        if (event.name == "link") {
            if (auto const href = event.attribute("href"))
                value::dict_insert_string(entry, "link", absolute_address(base, *href));
        } else if (event.name == "category") {
            if (auto const term = event.attribute("term"))
                categories.emplace_back(*term);
        }
    }

    // Used for JSON Feed items, whose links are still as written. A missing key or a value that is
    // not a string is left alone. The new address is complete before the insert begins, so `found`
    // is not read after the dict changes.
    void resolve_link(Dict& entry, std::string_view key, std::string_view base)
    {
        auto const* found = entry.find(key);
        if (!found || !found->is_string())
            return;
        value::dict_insert_string(entry, key, absolute_address(base, found->as_string()));
    }

    // The base address below an element: its `xml:base` resolved against the base above it, else that base.
    std::string element_base(platform::xml::Event const& event, std::string const& outer)
    {
        auto const base = event.attribute("xml:base");
        if (!base)
            return outer;
        // The attribute may contain character references such as `&amp;`, which have to be
        // resolved before the value is used as an address; if that fails, the raw value is used.
        auto const resolved = platform::xml::resolve_references(*base).value_or(std::string(*base));
        return absolute_address(outer, resolved);
    }

    // Adds a piece of an element's text; pieces split by markup (an Atom `xhtml` content, a CDATA section after a
    // text) are words apart.
    void append_piece(std::string& text, std::string_view piece)
    {
        // "Hello" and "world" become "Hello world", while "Hello " and "world" get no second
        // space. The emptiness tests also guard `back` and `front`, which must not be called on an
        // empty string.
        if (!text.empty() && !is_white_space(text.back()) && !piece.empty() && !is_white_space(piece.front()))
            text.push_back(' ');
        text.append(piece);
    }

    // Reads the entries in document order. A field holds all the text inside its element; relative links resolve
    // against the `xml:base` in force where they stand and, below it, `base_url` (the feed's address).
    Result<std::vector<Dict>> read_entries(std::string_view text, EntryRules const& rules, std::string_view base_url)
    {
        // A state machine over the events. Outside an entry it waits for the entry element;
        // inside, it is either between fields, collecting one field, or skipping a foreign
        // element. In a usual RSS file `rss` has depth 1, `channel` 2, `item` 3 and its `title` 4,
        // and an end tag closes whichever of these was opened at the same depth.
        platform::xml::Reader reader(text);
        platform::xml::Event event;
        std::vector<Dict> entries;
        Dict entry;
        std::vector<std::string> categories;
        std::optional<std::string_view> field;
        std::string field_text;
        // Depths of open elements: the current one, the entry's, the field's and a foreign element's being skipped.
        std::size_t depth = 0;
        // Set exactly while an entry is open. `field` and `foreign_depth` are set only inside an
        // entry, and never both at once.
        std::optional<std::size_t> entry_depth;
        std::size_t field_depth = 0;
        std::optional<std::size_t> foreign_depth;
        // The base addresses in force, each with the depth of the element that set it.
        std::vector<std::pair<std::size_t, std::string>> bases { { 0, std::string(base_url) } };
        while (true) {
            if (auto error = reader.next(event))
                return error::notebook_error(error->to_string());
            switch (event.kind) {
            case platform::xml::EventKind::Start:
                ++depth;
                // Comes before the early exits below, so that a base set inside a field or a
                // skipped element is pushed too and the stack keeps matching the end tags.
                if (event.attribute("xml:base"))
                    bases.emplace_back(depth, element_base(event, bases.back().second));
                // Markup within a field adds only its text. A `title` element inside an entry's
                // content therefore cannot replace the entry's own title.
                if (foreign_depth || field)
                    break;
                // Elements outside an entry are ignored, so the feed's own title and link do not
                // leak into the first entry. The entry element is accepted at any depth.
                if (!entry_depth) {
                    if (event.name == rules.entry_element)
                        entry_depth = depth;
                    break;
                }
                // From here to the matching end tag nothing is stored, which keeps the copied
                // feed's title and id from replacing those of the entry.
                if (!rules.foreign_element.empty() && event.name == rules.foreign_element) {
                    foreign_depth = depth;
                    break;
                }
                // Every start tag between fields also goes to `start_tag`, whether or not it names
                // a field.
                if (auto const named = rules.field_of(event.name)) {
                    field = named;
                    field_depth = depth;
                    field_text.clear();
                }
                rules.start_tag(event, bases.back().second, entry);
                break;
            case platform::xml::EventKind::Empty:
                // `depth` stays unchanged, as no end event is expected to follow. For the same
                // reason an `xml:base` on this element is worked out for this one call and not
                // pushed.
                if (entry_depth && !foreign_depth && !field)
                    rules.empty_tag(event, element_base(event, bases.back().second), entry, categories);
                break;
            case platform::xml::EventKind::Text:
            case platform::xml::EventKind::CData:
                if (field && !foreign_depth)
                    append_piece(field_text, event.text);
                break;
            case platform::xml::EventKind::End:
                // Inner markup closes at a greater depth and falls through: with the title at 4,
                // `</b>` at 5 changes nothing and `</title>` at 4 stores the text. An empty field
                // stores nothing, so its key stays absent.
                if (field && depth == field_depth) {
                    if (*field == "category" && !field_text.empty())
                        categories.push_back(std::move(field_text));
                    else if (*field == "link" && !field_text.empty())
                        value::dict_insert_string(entry, "link", absolute_address(bases.back().second, field_text));
                    else if (!field_text.empty())
                        value::dict_insert_string(entry, *field, std::move(field_text));
                    // Needed after the moves above, which leave the string in an unspecified
                    // state.
                    field_text.clear();
                    field.reset();
                } else if (foreign_depth && depth == *foreign_depth) {
                    foreign_depth.reset();
                } else if (entry_depth && depth == *entry_depth && !field && !foreign_depth) {
                    // The list is stored even when empty, so every XML entry has `categories`. The
                    // entry and the list are then replaced with fresh ones, because both have been
                    // moved from.
                    value::dict_insert_list(entry, "categories", std::move(categories));
                    entries.push_back(std::move(entry));
                    entry = Dict();
                    categories = {};
                    entry_depth.reset();
                }
                // The bottom element has depth 0, while an element is open at depth 1 or more; so
                // the feed's address stays and `bases.back()` is valid throughout.
                if (bases.back().first == depth)
                    bases.pop_back();
                --depth;
                break;
            case platform::xml::EventKind::Eof:
                // Holds the entries whose end tag was read, in document order.
                return entries;
            }
        }
    }

    // Null both for a missing key and for a value that is not a string. The pointer refers into
    // `entry` and is good only while that is unchanged.
    std::string const* text_of(Dict const& entry, std::string_view key)
    {
        auto const* found = entry.find(key);
        return found ? found->if_string() : nullptr;
    }

    // Titles and summaries must stay on one line: a line break would end the Markdown heading, or
    // the tab indentation that ties the text to its list item.
    std::string replace_line_feeds(std::string_view text)
    {
        std::string out(text);
        std::replace(out.begin(), out.end(), '\n', ' ');
        return out;
    }

    // Drops a backslash only when a quote follows directly: `say \"hi\"` becomes `say "hi"`, while
    // other backslashes stay, including one at the end of the text.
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
        // JSON Feed items keep the key names of their own format; the XML readers store "link" and
        // "categories".
        auto const link_key = format == FeedFormat::JsonFeed ? "url" : "link";
        auto const tags_key = format == FeedFormat::JsonFeed ? "tags" : "categories";
        std::string out;
        for (auto const& entry : entries) {
            // A title is optional (RSS asks for a title or a description; micro-blog items have none): such an entry
            // shows its summary under its link.
            auto const* link = text_of(entry, link_key);
            auto const* title = text_of(entry, "title");
            // An entry without a link is left out entirely, even if it has a title, since the link
            // is the one part each list item is built around.
            if (!link)
                continue;
            // Markdown counts on from the first number of a list, so repeating "1." still shows 1,
            // 2, 3.
            out.append("1. ");
            if (format == FeedFormat::Rss) {
                for (auto const key : { "type", "subject" }) {
                    if (auto const* text = text_of(entry, key)) {
                        out.append(text::title_case(*text));
                        out.append(" \xE2\x80\xA2 ");
                    }
                }
            }
            // Items of the list that are not strings are skipped; they can occur in a JSON Feed,
            // where the values come straight from the document.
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
            out.append(")\n");
            if (title && !title->empty()) {
                // The tab makes the heading part of the list item; without it the heading would
                // end the list and the numbering would start again.
                out.append("\n\t#### ");
                out.append(replace_line_feeds(*title));
                out.append("\n");
            }

            // Tried in order until one has text, so an RSS item with an empty description shows
            // its content. An empty key fills the unused place of the XML formats and is passed
            // over.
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
                if (!summary || summary->empty())
                    continue;
                out.append("\n\t ");
                // JSON parsing has already resolved escaped quotes, so only the XML formats need
                // the extra step.
                out.append(format == FeedFormat::JsonFeed ? replace_line_feeds(*summary)
                                                          : replace_line_feeds(unescape_quotes(*summary)));
                out.append("\n");
                break;
            }
            // The Atom rules never store an image, so there is nothing to look up for that format.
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
        // The temporary result of the preprocessing lives until the end of this statement, so its
        // text is still valid during the insert.
        value::dict_insert_str(result, "content", markdown::preprocess_markdown(markdown).text());
        return Value(std::move(result));
    }

} // namespace

Result<std::vector<Dict>> parse_rss_items(std::string_view text, std::string_view base_url)
{
    // Also serves RDF feeds, whose entries are `item` elements too. No element is foreign here, so
    // the last rule is empty.
    return read_entries(text, EntryRules { "item", rss_field, rss_start_tag, rss_empty_tag, {} }, base_url);
}

Result<std::vector<Dict>> parse_atom_entries(std::string_view text, std::string_view base_url)
{
    return read_entries(text, EntryRules { "entry", atom_field, atom_start_tag, atom_empty_tag, "source" }, base_url);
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
    // Items that are not dicts are dropped without an error, and an empty list gives no entries;
    // only a missing or wrongly typed `items` fails. The dicts are copied because `converted` ends
    // with this function.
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

// Shortens a date to its day by cutting characters off, without checking that the date exists. The
// result is a view into `date`, so the caller's text must outlive it.
std::string_view normalize_feed_date(std::string_view date)
{
    // "^[0-9]{4}-[0-9]{2}-[0-9]{2}"
    constexpr std::string_view iso_date_shape = "dddd-dd-dd";
    bool const iso_date = date.size() >= iso_date_shape.size()
        && std::equal(iso_date_shape.begin(), iso_date_shape.end(), date.begin(),
            [](char shape, char c) { return shape == 'd' ? is_digit(c) : c == shape; });
    // "2024-05-01T10:20:30Z" gives "2024-05-01"; whatever follows the tenth character is ignored.
    if (iso_date)
        return date.substr(0, iso_date_shape.size());
    // The order of the steps matters: "Wed, 01 May 2024 10:20:30 +0000" loses "0000", then "+",
    // then the blank before it. Only then does the time stand at the end, where the last step can
    // find it, leaving "Wed, 01 May 2024".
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
    // Strictly longer, because the character before the time is read as well; with exactly eight
    // characters its index would wrap around.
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
    // The overload below does the work; this one only supplies the shared client and turns a
    // failure to get it into this library's error type.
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
    // The size limit has to be on the request before it is sent.
    request.max_body_bytes = max_whole_body_bytes;
    auto const response = TARN_TRY(send_schema_request(client, request));
    auto const content_type = response.header("Content-Type");
    if (!content_type)
        return error::notebook_error("unknown content type for RSS");
    // Without a ";" `find` gives npos and `substr` keeps the whole header. "text/xml ;
    // charset=utf-8" is cut to "text/xml " and the trailing blank is removed next.
    auto media_type = content_type->substr(0, content_type->find(';'));
    while (!media_type.empty() && is_white_space(media_type.back()))
        media_type.remove_suffix(1);
    while (!media_type.empty() && is_white_space(media_type.front()))
        media_type.remove_prefix(1);
    auto const syntax = feed_syntax(media_type);
    if (!syntax)
        return error::notebook_error("invalid MIME type `" + std::string(media_type) + "` for RSS");
    // The address as requested serves as the base for relative links. The reference points into
    // `table`, which this function owns and leaves unchanged.
    auto const& address = url->as_string();
    switch (*syntax) {
    case FeedSyntax::Xml: {
        auto const text = TARN_TRY(xml_text(response));
        switch (TARN_TRY(xml_feed_format(text))) {
        case FeedFormat::Rss:
            return markdown_result(render_rss_items(TARN_TRY(parse_rss_items(text, address))));
        case FeedFormat::Atom:
            return markdown_result(render_atom_entries(TARN_TRY(parse_atom_entries(text, address))));
        // `xml_feed_format` does not return this value; the case completes the switch and leads to
        // the unreachable call.
        case FeedFormat::JsonFeed:
            break;
        }
        tarn_core::unreachable();
    }
    case FeedSyntax::Json: {
        auto parsed = tarn_core::json::parse(response.body);
        if (parsed.is_error())
            return error::from_core_error(parsed.error());
        auto items = TARN_TRY(parse_json_feed_items(parsed.value()));
        // `parse_json_feed_items` does not know the feed's address, so the links are resolved
        // here, before rendering writes them out.
        for (auto& item : items) {
            resolve_link(item, "url", address);
            resolve_link(item, "image", address);
        }
        return markdown_result(render_json_feed_items(std::move(items)));
    }
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::schema

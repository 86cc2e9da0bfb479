/*
 * Runs an arXiv search described by a table and returns the papers as Markdown. The table becomes
 * the query string of a GET request; the Atom feed that comes back is checked to be UTF-8, has its
 * ampersands escaped, and is read as XML events that drive PaperReader, which builds one record
 * per entry. Each record that has the needed fields is rendered as a list item, and the collected
 * text is preprocessed and returned with its MIME type. A failed request, decoding or parse ends
 * the query with an error and no partial result.
 */
#include "schema/arxiv.hpp"

#include "agent.hpp"
#include "schema/answer.hpp"
#include "schema/dict.hpp"
#include "schema/http.hpp"
#include "schema/query_string.hpp"
#include "schema/texts.hpp"
#include "text/regex.hpp"
#include "value/build.hpp"

#include <vela_notebook/markdown/preprocess.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/xml/reader.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook::schema {

namespace {

    // Stands in when max_results is missing, not an integer or negative.
    constexpr std::int64_t default_max_results = 20;

    // An old-style identifier (archive, slash, seven digits) or a new-style one (four digits, a full stop, four or
    // five digits).
    text::Regex const& arxiv_id_regex()
    {
        // Built on first use and shared by later calls. The pattern has no part for a version
        // suffix, so in "2401.01234v2" it matches just "2401.01234".
        static text::Regex const regex(
            R"(([a-zA-Z\-]+\/[0-9]{7})|([0-9]{4}\.[0-9]{4,5}))", "fail to create a regex for the arXiv ID");
        return regex;
    }

    // One MSC class code with the commas and white space after it; group 1 is the code.
    text::Regex const& msc_class_regex()
    {
        // Finds "14A05" and "14B10" in "14A05, 14B10", and nothing in a category name such as
        // "math.AG".
        static text::Regex const regex(
            R"(([0-9]{2}[A-Z][0-9]{2})\,*\s*)", "fail to create a regex for the MSC classes");
        return regex;
    }

    // Null both for a missing entry and for one that is not a string, so callers treat a wrong
    // type as absent.
    std::string const* text_entry(value::Dict const& table, std::string_view key)
    {
        auto const* entry = table.find(key);
        return entry ? entry->if_string() : nullptr;
    }

    std::optional<std::int64_t> integer_entry(value::Dict const& table, std::string_view key)
    {
        auto const* entry = table.find(key);
        // A wrong type counts as absent here too, which lets the caller's default apply.
        if (!entry || !entry->is_integer())
            return std::nullopt;
        return entry->as_integer();
    }

    // The text items of a list entry, in order; none when the entry is not a list.
    std::optional<std::vector<std::string>> entry_texts(value::Dict const& table, std::string_view key)
    {
        auto const* entry = table.find(key);
        auto const* list = entry ? entry->if_list() : nullptr;
        if (!list)
            return std::nullopt;
        return text_items(*list);
    }

    // One term per text, grouped in parentheses when there are several.
    std::optional<std::string> list_term(std::optional<std::vector<std::string>> const& texts,
        std::string (*term)(std::string const&), std::string_view separator)
    {
        if (!texts || texts->empty())
            return std::nullopt;
        // One author gives au:"A" without parentheses; two give (au:"A" AND au:"B"). The
        // parentheses keep a group joined by OR together once it is joined to other terms by AND.
        if (texts->size() == 1)
            return term(texts->front());
        std::vector<std::string> terms;
        for (auto const& text : *texts)
            terms.push_back(term(text));
        return "(" + joined(terms, separator) + ")";
    }

    // Builds one term per filter and requires all of them. Several authors must all match, while
    // one of several subjects is enough: authors A and B with subjects x and y give (au:"A" AND
    // au:"B") AND (cat:x OR cat:y).
    std::optional<std::string> search_query(value::Dict const& table)
    {
        std::vector<std::string> terms;
        if (auto term = list_term(
                entry_texts(table, "authors"), [](std::string const& text) { return "au:\"" + text + "\""; }, " AND "))
            terms.push_back(std::move(*term));
        if (auto term = list_term(
                entry_texts(table, "subjects"), [](std::string const& text) { return "cat:" + text; }, " OR "))
            terms.push_back(std::move(*term));
        if (auto keywords = entry_texts(table, "keywords"); keywords && !keywords->empty()) {
            std::vector<std::string> parts;
            // A keyword may stand in the title or the abstract, but each keyword must be found in
            // one of them.
            for (auto const& keyword : *keywords)
                parts.push_back("(ti:\"" + keyword + "\" OR abs:\"" + keyword + "\")");
            terms.push_back("(" + joined(parts, " AND ") + ")");
        }
        // Pairs of the table's key and the field prefix the search query uses for it.
        constexpr std::pair<std::string_view, std::string_view> text_terms[] = {
            { "title", "ti" },
            { "abstract", "abs" },
            { "comment", "co" },
            { "journal", "jr" },
        };
        for (auto const& [key, field] : text_terms) {
            if (auto const* text = text_entry(table, key))
                terms.push_back(std::string(field) + ":\"" + *text + "\"");
        }
        // No filter at all gives no value rather than an empty text, so that the caller leaves the
        // parameter out.
        if (terms.empty())
            return std::nullopt;
        return joined(terms, " AND ");
    }

    std::string request_query(value::Dict const& table)
    {
        auto const* sort_by = text_entry(table, "sort_by");
        auto const* sort_order = text_entry(table, "sort_order");
        // A negative start is raised to 0.
        auto const start = std::max<std::int64_t>(integer_entry(table, "start").value_or(0), 0);
        auto max_results = integer_entry(table, "max_results").value_or(default_max_results);
        // A negative count falls back to the default instead of being raised to 0; a count of 0 is
        // passed on as it is.
        if (max_results < 0)
            max_results = default_max_results;

        std::string query;
        append_query_parameter(query, "sortBy", sort_by ? std::string_view(*sort_by) : "submittedDate");
        append_query_parameter(query, "sortOrder", sort_order ? std::string_view(*sort_order) : "descending");
        append_query_parameter(query, "start", std::to_string(start));
        append_query_parameter(query, "max_results", std::to_string(max_results));
        if (auto search = search_query(table))
            append_query_parameter(query, "search_query", *search);
        // Sent beside the search terms, not instead of them; an empty list still adds the
        // parameter, with an empty value.
        if (auto ids = entry_texts(table, "id_list"))
            append_query_parameter(query, "id_list", joined(*ids, ","));
        return query;
    }

    // The XML reader resolves entity and character references in texts, but the papers keep them as written (a
    // title's "&amp;" reaches the Markdown as "&amp;"). Writing every "&" as "&amp;" before reading makes the resolved
    // texts the written ones; attribute values, which the reader hands over raw, are turned back.
    std::string with_ampersands_escaped(std::string_view text)
    {
        // Numeric references survive in the same way: "&#233;" is read as "&amp;#233;", which the
        // reader resolves to "&#233;" again.
        std::string escaped;
        escaped.reserve(text.size());
        for (char const character : text) {
            if (character == '&')
                escaped += "&amp;";
            else
                escaped.push_back(character);
        }
        return escaped;
    }

    std::string with_ampersands_unescaped(std::string_view text)
    {
        std::string unescaped;
        unescaped.reserve(text.size());
        for (std::size_t index = 0; index < text.size(); ++index) {
            unescaped.push_back(text[index]);
            // The ampersand is already written, so only the four characters "amp;" are jumped
            // over. The output is not scanned again: "&amp;amp;" becomes "&amp;", one level of
            // escaping less.
            if (text[index] == '&' && text.substr(index).starts_with("&amp;"))
                index += 4;
        }
        return unescaped;
    }

    // The reader's error text with its position moved back from the escaped text to the document as written.
    std::string error_text(std::string_view written, platform::xml::ReadError error)
    {
        std::size_t escaped_offset = 0;
        std::size_t offset = 0;
        for (; offset < written.size(); ++offset) {
            // Each written ampersand takes five characters in the escaped text. For "a&b" and an
            // error at escaped offset 6, the sums run 1, 6, 7, and the loop stops at offset 2, the
            // b. An error inside an escaped ampersand maps to the ampersand itself.
            escaped_offset += written[offset] == '&' ? 5 : 1;
            if (escaped_offset > error.offset)
                break;
        }
        error.offset = offset;
        // Line and column are counted afresh from 1 up to the new offset, since the longer escaped
        // text shifts columns. Columns count bytes, not characters.
        error.line = 1;
        error.column = 1;
        for (std::size_t index = 0; index < offset; ++index) {
            if (written[index] == '\n') {
                ++error.line;
                error.column = 1;
            } else {
                ++error.column;
            }
        }
        return error.to_string();
    }

    // The paper records of an arXiv Atom feed, one per closed `entry` element.
    class PaperReader {
    public:
        void start(std::string_view name)
        {
            // Recorded for elements outside an entry too, so that each pop in end has its matching
            // push.
            m_open.emplace_back(name);
            if (name == "entry") {
                m_inside_entry = true;
                return;
            }
            if (!m_inside_entry)
                return;
            constexpr std::string_view own_names[]
                = { "id", "title", "summary", "author", "updated", "published", "category" };
            // A name found in neither table leaves m_current as it was. That is how an author
            // works: "author" sets the field, and the "name" inside it keeps it.
            if (std::ranges::find(own_names, name) != std::end(own_names)) {
                m_current = name;
                return;
            }
            // These elements are matched with their prefix as written in the feed, and stored
            // under the shorter key.
            constexpr std::pair<std::string_view, std::string_view> arxiv_names[] = {
                { "arxiv:doi", "doi" },
                { "arxiv:comment", "comment" },
                { "arxiv:journal_ref", "journal_ref" },
            };
            for (auto const& [element, key] : arxiv_names) {
                if (name == element)
                    m_current = key;
            }
        }

        void end(std::string_view name)
        {
            if (!m_open.empty())
                m_open.pop_back();
            if (name != "entry" || !m_inside_entry)
                return;
            // Both lists are stored even when empty, because render_paper passes over a record
            // that lacks either. The exchanges also empty the members, so nothing leaks into the
            // next entry.
            value::dict_insert_list(m_record, "authors", std::exchange(m_authors, {}));
            value::dict_insert_list(m_record, "categories", std::exchange(m_categories, {}));
            m_records.push_back(std::exchange(m_record, {}));
            m_inside_entry = false;
        }

        // Handles self-closing elements, whose data sits in the term attribute; they are never
        // pushed on m_open, as no end event follows them.
        void empty_element(platform::xml::Event const& event)
        {
            if (!m_inside_entry)
                return;
            auto const term = event.attribute("term");
            if (!term)
                return;
            // The term comes from the escaped text and is not resolved by the reader, so one level
            // of escaping is taken off here.
            auto const value = with_ampersands_unescaped(*term);
            if (event.name == "arxiv:primary_category") {
                value::dict_insert_string(m_record, "primary_category", value);
                return;
            }
            if (event.name != "category")
                return;
            // A term holding MSC codes goes to msc_classes and is not listed as a category:
            // "14A05, 14B10" is split into two codes, while "math.AG" has none and stays a
            // category.
            auto codes = msc_class_regex().find_all(value, 1);
            if (codes.empty()) {
                m_categories.push_back(value);
                return;
            }
            value::dict_insert_list(m_record, "msc_classes", std::vector<std::string>(codes.begin(), codes.end()));
        }

        void text(std::string_view text)
        {
            // Drops the feed's own title and id, which stand outside the entries, and text that
            // belongs to no known field.
            if (!m_inside_entry || m_current.empty())
                return;
            if (m_current == "id") {
                // The identifier is cut out of the longer text the element may hold; a text
                // without one is kept whole.
                if (auto const match = arxiv_id_regex().captures(text)) {
                    dict_insert_text(m_record, "id", match->front());
                    return;
                }
                dict_insert_text(m_record, "id", text);
                m_current.clear();
                return;
            }
            if (m_current == "author") {
                // Only text directly inside "name" is an author. White space between the tags and
                // other details of the author are passed over, and m_current stays set for them.
                if (!m_open.empty() && m_open.back() == "name")
                    m_authors.emplace_back(text);
                return;
            }
            dict_insert_text(m_record, m_current, text);
            // Ends the field after its first text, so that white space before the next element
            // cannot replace the value.
            m_current.clear();
        }

        // Moves the records out, so it is called once, after the last event.
        [[nodiscard]] std::vector<value::Dict> release_records() { return std::move(m_records); }

    private:
        bool m_inside_entry { false };
        // Key of the record field that the next text belongs to; empty when text is to be ignored.
        std::string m_current;
        // Names of the elements now open, innermost last.
        std::vector<std::string> m_open;
        // The entry being read; it joins m_records only when its end is reached, so an entry that
        // is never closed gives no paper.
        value::Dict m_record;
        std::vector<std::string> m_authors;
        std::vector<std::string> m_categories;
        std::vector<value::Dict> m_records;
    };

    Result<std::vector<value::Dict>> read_papers(std::string_view feed)
    {
        auto const escaped = with_ampersands_escaped(feed);
        platform::xml::Reader reader(escaped);
        platform::xml::Event event;
        PaperReader papers;
        while (true) {
            // The reader's offsets refer to the escaped copy, so the error is translated against
            // the feed as received. Papers read before the error are discarded.
            if (auto error = reader.next(event))
                return error::notebook_error(error_text(feed, std::move(*error)));
            switch (event.kind) {
            case platform::xml::EventKind::Start:
                papers.start(event.name);
                continue;
            case platform::xml::EventKind::End:
                papers.end(event.name);
                continue;
            case platform::xml::EventKind::Empty:
                papers.empty_element(event);
                continue;
            case platform::xml::EventKind::Text:
                papers.text(event.text);
                continue;
            case platform::xml::EventKind::CData:
                // Character data sections add nothing to a paper.
                continue;
            case platform::xml::EventKind::Eof:
                return papers.release_records();
            }
            // Every case above continues or returns, so control gets here only with a value
            // outside the enumeration.
            tarn_core::unreachable();
        }
    }

    void render_paper(value::Dict const& paper, ArxivSites const& sites, std::string& markdown)
    {
        auto const* id = text_entry(paper, "id");
        auto const* title = text_entry(paper, "title");
        auto const* primary = text_entry(paper, "primary_category");
        auto const* summary = text_entry(paper, "summary");
        auto const* authors = paper.find("authors");
        auto const* categories = paper.find("categories");
        // A paper lacking one of these is left out silently; the other fields are optional and
        // just add their line when present.
        if (!id || !title || !primary || !summary || !authors || !authors->is_list() || !categories
            || !categories->is_list())
            return;

        auto const& site = sites.site;
        // Each paper is written as number 1, and Markdown counts the list up when it is shown.
        markdown += "1. [arXiv:" + *id + "](" + site + "/abs/" + *id;
        markdown += ") [[pdf](" + site + "/pdf/" + *id + "), [html](" + site + "/html/" + *id + "), [tex](" + site
            + "/src/" + *id;
        markdown += "); [" + std::string(mirror_label_1) + "](" + sites.mirror_1 + "/abs/" + *id + "), ["
            + std::string(mirror_label_2) + "](" + sites.mirror_2 + "/arxiv/" + *id + "), ["
            + std::string(mirror_label_3) + "](" + sites.mirror_3 + "/abs/" + *id;
        // The tab keeps the following paragraphs inside the list item. Line feeds are taken out of
        // the title because one would end the heading.
        markdown += ")]\n\n\t#### " + without_line_feeds(*title);
        markdown += "\n\t**Authors**: " + joined(text_items(authors->as_list()), ", ");
        markdown += "<br>**Subjects**: [**" + *primary + "**](" + site + "/list/" + *primary + "/new)";
        for (auto const& category : categories->as_list()) {
            auto const* name = category.if_string();
            // The primary category has been written first, in bold, and is skipped here so that it
            // does not appear twice.
            if (name && *name != *primary)
                markdown += ", [" + *name + "](" + site + "/list/" + *name + "/new)";
        }
        if (auto const* msc_classes = paper.find("msc_classes"); msc_classes && msc_classes->is_list())
            markdown += "<br>**MSC classes**: " + joined(text_items(msc_classes->as_list()), ", ");
        if (auto const* comment = text_entry(paper, "comment"))
            markdown += "<br>**Comments**: " + without_line_feeds(*comment);
        if (auto const* journal = text_entry(paper, "journal_ref"))
            markdown += "<br>**Journal reference**: " + *journal;
        if (auto const* doi = text_entry(paper, "doi"))
            markdown += "<br>**Related DOI**: [" + *doi + "](" + sites.doi_resolver + "/" + *doi + ")";
        // The closing line feed lets the next paper's number start on a line of its own.
        markdown += "\n\n\t" + without_line_feeds(*summary) + "\n";
    }

} // namespace

// Uses the shared client and the default sites; the overload below does the work and takes both
// from its caller.
Result<value::Value> query_arxiv(value::Dict table)
{
    auto const client = agent::shared(agent::Use::Schema);
    if (client.is_error())
        return error::from_core_error(client.error());
    return query_arxiv(std::move(table), *client.value(), ArxivSites {});
}

Result<value::Value> query_arxiv(value::Dict table, tarn_core::http::Client const& client, ArxivSites const& sites)
{
    auto request = schema_request("GET", sites.api_site + "/api/query?" + request_query(table));
    // Replaces the cap set by schema_request, since the whole body is read into memory as text
    // here.
    request.max_body_bytes = max_whole_body_bytes;
    auto const response = TARN_TRY(send_schema_request(client, request));
    auto const feed = TARN_TRY(answer_text(response));
    // Checked before parsing, so that the reader and the Markdown see only valid text.
    if (!platform::base::text::is_valid_utf8(feed))
        return error::notebook_error("the response body is not valid UTF-8");
    auto const papers = TARN_TRY(read_papers(feed));

    std::string markdown;
    // With no papers the content starts from an empty text, and the query still succeeds.
    for (auto const& paper : papers)
        render_paper(paper, sites, markdown);
    value::Dict result;
    dict_insert_text(result, "mime_type", "text/markdown");
    value::dict_insert_string(result, "content", std::string(markdown::preprocess_markdown(markdown).text()));
    return value::Value(std::move(result));
}

} // namespace vela_notebook::schema

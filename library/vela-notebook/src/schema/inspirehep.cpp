/*
 * Searches INSPIRE HEP for literature and turns the answer into one Markdown text. A table is
 * first built into a search expression and a query string, and the JSON answer is then reduced to
 * its list of hits. Each hit is normalized into a flat record, with renamed members and lists cut
 * down to one item, and rendered as a list item. The renderer depends on the names that
 * normalizing gives, so the two have to change together. Hits that can't be normalized are
 * skipped, while request and answer errors end the whole query.
 */
#include "schema/inspirehep.hpp"

#include "agent.hpp"
#include "schema/answer.hpp"
#include "schema/http.hpp"
#include "schema/query_string.hpp"
#include "schema/texts.hpp"
#include "text/title_case.hpp"
#include "value/build.hpp"

#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook::schema {

namespace {

    using value::Dict;
    using value::List;
    using value::Value;

    // Requested when the table has no `fields` list. Normalizing and rendering read these members,
    // so removing one, such as `dois`, also loses its part of the Markdown. `keywords` is handled
    // by the renderer but is not requested by default.
    constexpr std::array<std::string_view, 14> default_fields = {
        "citation_count",
        "authors.affiliations.value",
        "authors.ids.value",
        "authors.first_name",
        "authors.last_name",
        "publication_info",
        "dois",
        "number_of_pages",
        "earliest_date",
        "public_notes",
        "document_type",
        "abstracts.value",
        "titles.title",
        "arxiv_eprints",
    };
    constexpr std::int64_t default_page = 1;
    constexpr std::int64_t default_size = 20;
    constexpr std::size_t shown_authors = 20;
    constexpr std::string_view bullet = " \u2022 ";

    // Gives null both for an absent entry and for one that isn't a string, so callers treat a
    // wrongly typed member as a missing one.
    std::string const* text_entry(Dict const& dict, std::string_view key)
    {
        auto const* entry = dict.find(key);
        return entry ? entry->if_string() : nullptr;
    }

    // An integer entry of 0 or more.
    std::optional<std::int64_t> count_entry(Dict const& dict, std::string_view key)
    {
        auto const* entry = dict.find(key);
        if (!entry || !entry->is_integer() || entry->as_integer() < 0)
            return std::nullopt;
        return entry->as_integer();
    }

    // The last item of a list member when it is a dict; for `dois` the first.
    enum class Item : std::uint8_t {
        First,
        Last,
    };

    // The result points into `member`, so the optional has to outlive it. Callers therefore hold
    // the taken member in a local or in the `if` initializer. An absent member, a non-list, an
    // empty list and an end item that isn't a dict give null.
    Dict* end_dict(std::optional<Value>& member, Item item)
    {
        if (!member || !member->is_list() || member->as_list().empty())
            return nullptr;
        auto& items = member->as_list();
        auto& chosen = item == Item::First ? items.front() : items.back();
        return chosen.if_dict();
    }

    // A missing key becomes a null value under the new name. The renderer looks for a string there
    // and so leaves that part out.
    Value taken_or_null(Dict& dict, std::string_view key)
    {
        return dict.take(key).value_or(Value());
    }

    // The records sit two levels deep, as in `{"hits": {"hits": [...]}}`. An empty inner list is a
    // valid answer, but a missing one or another type is an error.
    Result<List> answer_hits(tarn_core::http::Response const& response)
    {
        auto const body = TARN_TRY(answer_text(response));
        auto parsed = tarn_core::json::parse(body);
        if (parsed.is_error())
            return error::from_core_error(parsed.error());
        // Has to come before `as_dict()` below, which is called without a further check.
        if (!parsed.value().is_map())
            return error::notebook_error("invalid JSON: the top level is not an object");
        auto answer = value::value_from_json(parsed.value());
        auto outer = answer.as_dict().take("hits");
        auto* outer_dict = outer ? outer->if_dict() : nullptr;
        auto hits = outer_dict ? outer_dict->take("hits") : std::nullopt;
        if (!hits || !hits->is_list())
            return error::notebook_error("invalid INSPIRE HEP records");
        return std::move(hits->as_list());
    }

    // A `fields` list in the table replaces the defaults entirely, even when it is empty. For
    // `page` and `size`, a missing, non-integer or negative entry gives the default, while 0 is
    // passed on: page -1 is sent as 1, page 0 as 0.
    std::string request_query(Dict const& table)
    {
        std::string fields;
        auto const* fields_entry = table.find("fields");
        if (auto const* list = fields_entry ? fields_entry->if_list() : nullptr) {
            fields = joined(text_items(*list), ",");
        } else {
            fields = joined(std::vector<std::string>(default_fields.begin(), default_fields.end()), ",");
        }
        auto const* sort = text_entry(table, "sort");
        auto const* page_entry = table.find("page");
        auto page = page_entry && page_entry->is_integer() ? page_entry->as_integer() : default_page;
        if (page < 0)
            page = default_page;
        auto const* size_entry = table.find("size");
        auto size = size_entry && size_entry->is_integer() ? size_entry->as_integer() : default_size;
        if (size < 0)
            size = default_size;

        std::string query;
        append_query_parameter(query, "q", build_inspire_query(table));
        append_query_parameter(query, "fields", fields);
        append_query_parameter(query, "sort", sort ? std::string_view(*sort) : "mostrecent");
        append_query_parameter(query, "page", std::to_string(page));
        append_query_parameter(query, "size", std::to_string(size));
        return query;
    }

    // A count of 1 gives "1 citation" and 0 gives "0 citations"; an absent or negative count gives
    // the bare word, so the link in the record still has a text.
    std::string citation_label(Dict const& record)
    {
        auto const count = count_entry(record, "citation_count");
        if (!count)
            return "citations";
        if (*count == 1)
            return "1 citation";
        return std::to_string(*count) + " citations";
    }

    // Writes at most `shown_authors` names and sums up the rest. With 23 author dicts, 20 names
    // are followed by "and *other 3 authors*".
    void render_authors(List const& authors, std::string& markdown)
    {
        markdown += "\n\t**Authors**: ";
        std::size_t written = 0;
        std::size_t total = 0;
        for (auto const& item : authors) {
            auto const* author = item.if_dict();
            if (!author)
                continue;
            // Counted before the limit check, so that the loop goes on counting authors it no
            // longer writes. Items that aren't dicts count towards neither number.
            ++total;
            if (written == shown_authors)
                continue;
            if (written > 0)
                markdown += ", ";
            auto const* first_name = text_entry(*author, "first_name");
            auto const* last_name = text_entry(*author, "last_name");
            markdown += (first_name ? *first_name : std::string()) + " " + (last_name ? *last_name : std::string());
            ++written;
        }
        if (total > shown_authors)
            markdown += ", and *other " + std::to_string(total - shown_authors) + " authors*";
    }

    // Builds text such as "Phys. Rev. D 10 (1974) 5-9" from whichever members are present. The
    // label is written even when none of them is.
    void render_publication(Dict const& publication, std::string& markdown)
    {
        markdown += "<br>**Published in**: ";
        if (auto const* journal = text_entry(publication, "journal_title")) {
            for (char const character : *journal) {
                markdown.push_back(character);
                // Abbreviated journal names may come without spaces: "Phys.Rev.D" becomes "Phys.
                // Rev. D".
                if (character == '.')
                    markdown.push_back(' ');
            }
        }
        if (auto const* volume = text_entry(publication, "journal_volume"))
            markdown += " " + *volume + " ";
        if (auto const year = count_entry(publication, "year"))
            markdown += "(" + std::to_string(*year) + ") ";
        if (auto const* page_start = text_entry(publication, "page_start")) {
            markdown += *page_start;
            // An end page is only looked at when there is a start page, so a range never begins
            // with a dash.
            if (auto const* page_end = text_entry(publication, "page_end"))
                markdown += "-" + *page_end;
        }
    }

} // namespace

// Joins one term per usable entry with " and "; entries of the wrong type are passed over, and a
// table with none gives an empty string. Authors "X" and "Y" with title "Z" give `(a X and a Y)
// and t "Z"`.
std::string build_inspire_query(Dict const& table)
{
    std::vector<std::string> terms;
    if (auto const* authors = table.find("authors"); authors && authors->is_list()) {
        auto const names = text_items(authors->as_list());
        std::vector<std::string> author_terms;
        for (auto const& name : names)
            author_terms.push_back("a " + name);
        // A single author needs no parentheses; several are grouped into one term.
        if (author_terms.size() == 1)
            terms.push_back(author_terms.front());
        else if (author_terms.size() > 1)
            terms.push_back("(" + joined(author_terms, " and ") + ")");
    }
    if (auto const* title = text_entry(table, "title"))
        terms.push_back("t \"" + *title + "\"");
    if (auto const* fulltext = text_entry(table, "fulltext"))
        terms.push_back("ft \"" + *fulltext + "\"");
    constexpr std::pair<std::string_view, std::string_view> plain_terms[] = {
        { "journal", "j " },
        { "type_code", "tc " },
        { "date", "de " },
        { "primarch", "primarch " },
        { "topcite", "topcite " },
    };
    for (auto const& [key, prefix] : plain_terms) {
        if (auto const* text = text_entry(table, key))
            terms.push_back(std::string(prefix) + *text);
    }
    if (auto const* refersto = text_entry(table, "refersto")) {
        // A period marks the text as an author identifier, as in "A.Name.1"; text without one,
        // such as "12345", is taken as a record number.
        auto const prefix = refersto->find('.') != std::string::npos ? "refersto:author:" : "refersto:recid:";
        terms.push_back(prefix + *refersto);
    }
    return joined(terms, " and ");
}

// Reduces `ids` to a single `id` and `affiliations` to their plain values. An author without a
// dict as the last item of `ids` is dropped, and so is missing from the rendered names and their
// count. If that item has no `value`, the author stays with a null `id`.
std::optional<Dict> normalize_inspire_author(Value author)
{
    auto* dict = author.if_dict();
    if (!dict)
        return std::nullopt;
    auto ids = dict->take("ids");
    auto const* last_id = end_dict(ids, Item::Last);
    if (!last_id)
        return std::nullopt;
    if (auto affiliations = dict->take("affiliations"); affiliations && affiliations->is_list())
        dict->insert("affiliations", entry_values(std::move(affiliations->as_list())));
    auto const* id = last_id->find("value");
    dict->insert("id", id ? *id : Value());
    return std::move(*dict);
}

// Flattens dicts to their `value` members in order and skips items without one: `[{"value": "A"},
// {"x": 1}, "B"]` becomes `["A"]`.
List entry_values(List items)
{
    List values;
    for (auto& item : items) {
        auto* dict = item.if_dict();
        if (!dict)
            continue;
        if (auto value = dict->take("value"))
            values.push_back(std::move(*value));
    }
    return values;
}

// Gives nothing unless the hit has a string `id` and a dict `metadata`. The members below are
// taken out before they are checked, so one of an unexpected shape disappears from the record
// instead of reaching the renderer in raw form.
std::optional<Dict> normalize_inspire_hit(Value hit)
{
    auto* dict = hit.if_dict();
    if (!dict)
        return std::nullopt;
    auto id = dict->take("id");
    if (!id || !id->is_string())
        return std::nullopt;
    auto metadata = dict->take("metadata");
    if (!metadata || !metadata->is_dict())
        return std::nullopt;
    auto record = std::move(metadata->as_dict());

    if (auto authors = record.take("authors"); authors && authors->is_list()) {
        List normalized;
        for (auto& author : authors->as_list()) {
            if (auto kept = normalize_inspire_author(std::move(author)))
                normalized.emplace_back(std::move(*kept));
        }
        record.insert("authors", std::move(normalized));
    }
    if (auto keywords = record.take("keywords"); keywords && keywords->is_list())
        record.insert("keywords", entry_values(std::move(keywords->as_list())));
    // The list is replaced by one text under a new name, here `public_notes` by `comment`. The
    // same pattern turns `dois` into `doi`, `abstracts` into `summary` and `titles` into `title`.
    if (auto notes = record.take("public_notes"); auto* note = end_dict(notes, Item::Last))
        record.insert("comment", taken_or_null(*note, "value"));
    if (auto publications = record.take("publication_info"); auto* publication = end_dict(publications, Item::Last)) {
        // The taken value is discarded on purpose: this only removes the member from the
        // publication.
        publication->take("journal_record");
        record.insert("publication_info", std::move(*publication));
    }
    if (auto dois = record.take("dois"); auto* doi = end_dict(dois, Item::First))
        record.insert("doi", taken_or_null(*doi, "value"));
    if (auto abstracts = record.take("abstracts"); auto* abstract = end_dict(abstracts, Item::Last))
        record.insert("summary", taken_or_null(*abstract, "value"));
    if (auto titles = record.take("titles"); auto* title = end_dict(titles, Item::Last))
        record.insert("title", taken_or_null(*title, "title"));
    if (auto eprints = record.take("arxiv_eprints"); auto* eprint = end_dict(eprints, Item::Last)) {
        // Renamed to `id` first, because the check below and the renderer read it under that name.
        if (auto value = eprint->take("value"))
            eprint->insert("id", std::move(*value));
        auto const* eprint_id = text_entry(*eprint, "id");
        auto const* categories = eprint->find("categories");
        // Only an identifier with a period, such as "2101.00001", gets a primary category, the
        // first one listed. One like "hep-th/9901001" gets none.
        if (eprint_id && eprint_id->find('.') != std::string::npos && categories && categories->is_list()
            && !categories->as_list().empty()) {
            // Copied before the insert, which changes the dict that `categories` points into; the
            // list itself stays whole.
            auto first = categories->as_list().front();
            eprint->insert("primary_category", std::move(first));
        }
        record.insert("arxiv_eprint", std::move(*eprint));
    }
    record.insert("id", std::move(*id));
    return record;
}

// Appends one list item to `markdown`. Absent members leave out their part, and the paragraphs
// after the first line start with a tab so that Markdown keeps them inside the item.
void render_inspire_record(Dict const& record, InspireSites const& sites, std::string& markdown)
{
    auto const* id_entry = text_entry(record, "id");
    auto const id = id_entry ? *id_entry : std::string();
    auto const* eprint_entry = record.find("arxiv_eprint");
    auto const* eprint = eprint_entry ? eprint_entry->if_dict() : nullptr;
    auto const* arxiv_id = eprint ? text_entry(*eprint, "id") : nullptr;

    // Every record starts with the same number, since Markdown numbers the items of an ordered
    // list itself.
    markdown += "1. ";
    if (auto const* types = record.find("document_type"); types && types->is_list()) {
        std::vector<std::string> names;
        for (auto const& type : text_items(types->as_list()))
            names.push_back(text::title_case(type));
        markdown += joined(names, bullet);
    }
    if (auto const pages = count_entry(record, "number_of_pages"))
        markdown += std::string(bullet) + std::to_string(*pages) + " pages";
    if (auto const* date = text_entry(record, "earliest_date"))
        markdown += std::string(bullet) + "Published at " + *date;
    // The link is left open here. The next piece, pdf or bibtex, begins with the closing
    // parenthesis, so these appends depend on their order.
    markdown += " [[inspire](" + sites.site + "/literature/" + id;
    if (arxiv_id)
        markdown += "), [pdf](" + sites.arxiv_site + "/pdf/" + *arxiv_id;
    markdown += "), [bibtex](" + sites.site + "/api/literature/" + id + "?format=bibtex); [";
    markdown += citation_label(record);
    markdown += "](" + sites.site + "/literature/?q=refersto:recid:" + id + ")]";

    // A line feed inside the title would end the heading early, so line feeds are removed.
    if (auto const* title = text_entry(record, "title"))
        markdown += "\n\n\t#### " + without_line_feeds(*title);
    if (auto const* authors = record.find("authors"); authors && authors->is_list())
        render_authors(authors->as_list(), markdown);
    if (auto const* keywords = record.find("keywords"); keywords && keywords->is_list())
        markdown += "<br>\n\t**Keywords**: " + joined(text_items(keywords->as_list()), ", ");
    if (arxiv_id) {
        markdown += "<br>\n\t**ArXiv eprint**: [" + *arxiv_id + "](" + sites.arxiv_site + "/abs/" + *arxiv_id + ")";
        // `eprint` can be dereferenced here, as `arxiv_id` is only set when `eprint` is.
        if (auto const* category = text_entry(*eprint, "primary_category"))
            markdown += " [" + *category + "]";
    }
    if (auto const* comment = text_entry(record, "comment"))
        markdown += "<br>**Comments**: " + without_line_feeds(*comment);
    if (auto const* publication = record.find("publication_info"); publication && publication->is_dict())
        render_publication(publication->as_dict(), markdown);
    if (auto const* doi = text_entry(record, "doi"))
        markdown += "<br>**Related DOI**: [" + *doi + "](" + sites.doi_resolver + "/" + *doi + ")";
    if (auto const* summary = text_entry(record, "summary"))
        markdown += "\n\n\t" + without_line_feeds(*summary);
    markdown += "\n";
}

// Uses the shared schema client and the default sites. The local holding the client stays alive
// until the query returns.
Result<Value> query_inspirehep(Dict table)
{
    auto const client = agent::shared(agent::Use::Schema);
    if (client.is_error())
        return error::from_core_error(client.error());
    return query_inspirehep(std::move(table), *client.value(), InspireSites {});
}

// Sends the request, then normalizes and renders the hits in the order of the answer. No hits, or
// none that can be used, still gives a result dict rather than an error.
Result<Value> query_inspirehep(Dict table, tarn_core::http::Client const& client, InspireSites const& sites)
{
    auto request = schema_request("GET", sites.site + "/api/literature?" + request_query(table));
    // Set before sending, so that the 10 MiB limit applies while the body is read.
    request.max_body_bytes = max_whole_body_bytes;
    auto const response = TARN_TRY(send_schema_request(client, request));
    auto hits = TARN_TRY(answer_hits(response));

    std::string markdown;
    for (auto& hit : hits) {
        if (auto const record = normalize_inspire_hit(std::move(hit)))
            render_inspire_record(*record, sites, markdown);
    }
    Dict result;
    // The preprocessed text is copied into a string within this expression, while the temporary it
    // comes from still exists.
    value::dict_insert_string(result, "content", std::string(markdown::preprocess_markdown(markdown).text()));
    value::dict_insert_string(result, "mime_type", "text/markdown");
    return Value(std::move(result));
}

} // namespace vela_notebook::schema

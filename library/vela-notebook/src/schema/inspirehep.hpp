#pragma once

#include "schema/arxiv.hpp"

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::schema {

/// The INSPIRE service: its literature API is this address and "/api/literature"; record links are built on it.
inline constexpr std::string_view inspire_site = "https://inspirehep.net";

/// The base addresses the INSPIRE kind sends its request to and builds its links on (scheme and host, no trailing
/// slash); the constants unless a caller, such as a test, replaces them.
struct InspireSites {
    std::string site { inspire_site };
    std::string arxiv_site { schema::arxiv_site };
    std::string doi_resolver { schema::doi_resolver };
};

/// The `inspirehep` kind: searches the INSPIRE literature API with the query of `build_inspire_query` and the
/// table's `fields`, `sort`, `page` and `size`, and returns the hits as a Markdown list: a dict with `content` and
/// `mime_type` "text/markdown". Keys of another type count as absent; unusable hits and authors are left out. Fails
/// with the HTTP client's text, the JSON reader's text or "invalid INSPIRE HEP records" when the answer has no
/// `hits` object holding a `hits` list.
[[nodiscard]] Result<value::Value> query_inspirehep(value::Dict table);

/// As `query_inspirehep`, sent with `client` to the addresses of `sites`.
[[nodiscard]] Result<value::Value> query_inspirehep(
    value::Dict table, tarn_core::http::Client const& client, InspireSites const& sites);

/// The search text of the table: the terms of `authors`, `title`, `fulltext`, `journal`, `type_code`, `date`,
/// `primarch`, `topcite` and `refersto`, in that order, joined by " and "; empty without any term.
[[nodiscard]] std::string build_inspire_query(value::Dict const& table);

/// The paper record of one hit: its `metadata` with the hit's `id` and the lists of the answer narrowed to what the
/// rendering reads (`title`, `comment`, `doi`, `summary`, `arxiv_eprint`, normalised `authors`, `keywords`,
/// `publication_info`); none when the hit is not a dict with a text `id` and a dict `metadata`.
[[nodiscard]] std::optional<value::Dict> normalize_inspire_hit(value::Value hit);

/// One author of a hit with `id` taken from the last of its `ids` and `affiliations` narrowed to their values; none
/// when the author is not a dict or its `ids` does not end with a dict.
[[nodiscard]] std::optional<value::Dict> normalize_inspire_author(value::Value author);

/// The `value` members of the dict items of `items` that have one, in order.
[[nodiscard]] value::List entry_values(value::List items);

/// Appends the Markdown list item of one paper record to `markdown`.
void render_inspire_record(value::Dict const& record, InspireSites const& sites, std::string& markdown);

} // namespace vela_notebook::schema

#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>

#include <string>
#include <string_view>

namespace vela_notebook::schema {

/// The arXiv API endpoint's base address; the kind adds "/api/query".
inline constexpr std::string_view arxiv_api_site = "https://export.arxiv.org";
/// The arXiv web site: abstract, PDF, HTML and source pages of a paper and the new-paper list of a category.
inline constexpr std::string_view arxiv_site = "https://arxiv.org";
/// Three sites that show arXiv papers, with the text of their links.
inline constexpr std::string_view mirror_site_1 = "https://www.alphaxiv.org";
inline constexpr std::string_view mirror_label_1 = "alphaxiv";
inline constexpr std::string_view mirror_site_2 = "https://www.semanticscholar.org";
inline constexpr std::string_view mirror_label_2 = "semantic scholar";
inline constexpr std::string_view mirror_site_3 = "https://ar5iv.labs.arxiv.org";
inline constexpr std::string_view mirror_label_3 = "ar5iv";
/// The DOI resolver; a DOI's link is this address, "/" and the DOI.
inline constexpr std::string_view doi_resolver = "https://doi.org";

/// The base addresses the arXiv kind sends its request to and builds its links on (scheme and host, no trailing
/// slash); the constants above unless a caller, such as a test, replaces them.
struct ArxivSites {
    std::string api_site { arxiv_api_site };
    std::string site { arxiv_site };
    std::string mirror_1 { mirror_site_1 };
    std::string mirror_2 { mirror_site_2 };
    std::string mirror_3 { mirror_site_3 };
    std::string doi_resolver { schema::doi_resolver };
};

/// The `arxiv` kind: searches the arXiv API with the terms of the table (`authors`, `subjects`, `keywords`,
/// `title`, `abstract`, `comment`, `journal`), its `id_list`, `sort_by`, `sort_order`, `start` and `max_results`,
/// and returns the papers of the answer's Atom feed as a Markdown list: a dict with `mime_type` "text/markdown" and
/// `content`. Keys of another type count as absent. Fails with the HTTP client's text or the XML reader's text.
[[nodiscard]] Result<value::Value> query_arxiv(value::Dict table);

/// As `query_arxiv`, sent with `client` to the addresses of `sites`.
[[nodiscard]] Result<value::Value> query_arxiv(
    value::Dict table, tarn_core::http::Client const& client, ArxivSites const& sites);

} // namespace vela_notebook::schema

#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>
#include <tarn_core/json/forward.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::schema {

/// The `rss` kind: GETs the feed at `url`, reads an XML answer (text/xml, application/xml, the rss, atom and rdf
/// types, in any letter case) as RSS or Atom by its root element (`rss` or `rdf:RDF`, `feed`) and a JSON one
/// (application/json, application/feed+json) as JSON Feed, and returns `mime_type` "text/markdown" with the entries
/// as a Markdown list in `content`, their relative links resolved against the feed's address. XML is decoded by the
/// Content-Type's charset, else its byte-order mark, else its declared encoding. Fails with "a `url` should be
/// specified", the client's text, "unknown content type for RSS", "invalid MIME type `<type>` for RSS", the body
/// limit's, charset decoder's, XML reader's or JSON parser's text, "fail to read the feed: ..." for an XML root that is
/// no feed, "invalid JSON Feed format" or "JSON Feed items should be an array of objects".
[[nodiscard]] Result<value::Value> fetch_feed(value::Dict table);

/// As `fetch_feed`, sent with `client`.
[[nodiscard]] Result<value::Value> fetch_feed(value::Dict table, tarn_core::http::Client const& client);

/// The `item` entries of an RSS 2.0 or 1.0 text in document order, each field with all the text inside its element
/// and the link and image resolved against `xml:base` and `base_url`; fails with the XML reader's text.
[[nodiscard]] Result<std::vector<value::Dict>> parse_rss_items(std::string_view text, std::string_view base_url = {});

/// The `entry` entries of an Atom text in document order, read like `parse_rss_items`; an entry's `source` element
/// (the feed it was copied from) adds nothing. Fails with the XML reader's text.
[[nodiscard]] Result<std::vector<value::Dict>> parse_atom_entries(
    std::string_view text, std::string_view base_url = {});

/// The object items of a JSON Feed document; fails with "invalid JSON Feed format" when it is not an object or "JSON
/// Feed items should be an array of objects" when `items` is not an array.
[[nodiscard]] Result<std::vector<value::Dict>> parse_json_feed_items(tarn_core::json::Value const& document);

/// The Markdown list of RSS entries; entries without a text `link` are left out, those without a title show their
/// summary.
[[nodiscard]] std::string render_rss_items(std::vector<value::Dict> entries);

/// The Markdown list of Atom entries, left out and shown like RSS entries.
[[nodiscard]] std::string render_atom_entries(std::vector<value::Dict> entries);

/// The Markdown list of JSON Feed items; items without a text `url` are left out, those without a title show their
/// summary.
[[nodiscard]] std::string render_json_feed_items(std::vector<value::Dict> entries);

/// A feed date shortened for display: an ISO date's first ten characters, else the text without trailing "0000"
/// runs, signs and white space and without a final time of day. A slice of `date`.
[[nodiscard]] std::string_view normalize_feed_date(std::string_view date);

} // namespace vela_notebook::schema

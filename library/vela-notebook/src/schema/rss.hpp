#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/http/client.hpp>
#include <tarn_core/json/forward.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::schema {

/// The `rss` kind: GETs the feed at `url`, reads it as RSS 2.0 (text/xml, application/xml, application/rss+xml),
/// Atom (application/atom+xml) or JSON Feed (application/json, application/feed+json) and returns `mime_type`
/// "text/markdown" with the entries as a Markdown list in `content`. Fails with "a `url` should be specified", the
/// client's text, "unknown content type for RSS", "invalid MIME type `<type>` for RSS", the body limit's, XML
/// reader's or JSON parser's text, "invalid JSON Feed format" or "JSON Feed items should be an array of objects".
[[nodiscard]] Result<value::Value> fetch_feed(value::Dict table);

/// As `fetch_feed`, sent with `client`.
[[nodiscard]] Result<value::Value> fetch_feed(value::Dict table, tarn_core::http::Client const& client);

/// The `item` entries of an RSS 2.0 text in document order; fails with the XML reader's text.
[[nodiscard]] Result<std::vector<value::Dict>> parse_rss_items(std::string_view text);

/// The `entry` entries of an Atom text in document order; fails with the XML reader's text.
[[nodiscard]] Result<std::vector<value::Dict>> parse_atom_entries(std::string_view text);

/// The object items of a JSON Feed document; fails with "invalid JSON Feed format" when it is not an object or "JSON
/// Feed items should be an array of objects" when `items` is not an array.
[[nodiscard]] Result<std::vector<value::Dict>> parse_json_feed_items(tarn_core::json::Value const& document);

/// The Markdown list of RSS entries; entries without a text `link` and `title` are left out.
[[nodiscard]] std::string render_rss_items(std::vector<value::Dict> entries);

/// The Markdown list of Atom entries; entries without a text `link` and `title` are left out.
[[nodiscard]] std::string render_atom_entries(std::vector<value::Dict> entries);

/// The Markdown list of JSON Feed items; items without a text `url` and `title` are left out.
[[nodiscard]] std::string render_json_feed_items(std::vector<value::Dict> entries);

/// A feed date shortened for display: an ISO date's first ten characters, else the text without trailing "0000"
/// runs, signs and white space and without a final time of day. A slice of `date`.
[[nodiscard]] std::string_view normalize_feed_date(std::string_view date);

} // namespace vela_notebook::schema

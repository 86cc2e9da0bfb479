// Feeds (RSS 2.0, Atom and JSON Feed) as a feed cell reads them: any text gives entries or an error, and the entries
// render as a Markdown list.
#include "schema/rss.hpp"

#include <tarn_core/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    namespace schema = vela_notebook::schema;
    if (auto items = schema::parse_rss_items(text); !items.is_error())
        (void)schema::render_rss_items(items.release_value());
    if (auto entries = schema::parse_atom_entries(text); !entries.is_error())
        (void)schema::render_atom_entries(entries.release_value());
    if (auto document = tarn_core::json::parse(text); !document.is_error()) {
        if (auto items = schema::parse_json_feed_items(document.value()); !items.is_error())
            (void)schema::render_json_feed_items(items.release_value());
    }
    (void)schema::normalize_feed_date(text);
    return 0;
}

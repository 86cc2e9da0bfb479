#pragma once

#include <vela_notebook/value/value.hpp>

#include <tarn_core/result.hpp>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace vela_notebook::media {
class UrlMediaTypes;
}

namespace vela_notebook::value {

/// Highlights code of a file extension into HTML (a `<pre>` block), or fails.
using CodeHighlighter
    = std::function<tarn_core::Result<std::string>(std::string_view code, std::string_view extension)>;

/// What value rendering may call on. Rendering never waits on the network: a URL whose kind `urls` does not know yet
/// renders as a link.
struct RenderServices {
    /// The servers' content types of URLs without a telling extension; null renders such URLs as links.
    media::UrlMediaTypes* urls { nullptr };
    /// The highlighter of text resources; null shows them as escaped `<pre>` text.
    CodeHighlighter highlight;
    /// A text/html resource as its own markup in a `div.html-output`, for a view that sanitises the whole output it
    /// shows; otherwise (the default) a sandboxed frame of the page's data URL.
    bool inline_html { false };
    /// About the most bytes of HTML a value renders to (the markup that closes what is open comes on top): texts
    /// are cut to what is left and the rows, items, entries and columns past it are left out, so that a huge value
    /// never builds its whole HTML. A resource whose data URL would not fit shows its type and "not shown".
    std::size_t limit { std::numeric_limits<std::size_t>::max() };

    /// The program's services: `highlight::highlight_code_by_extension` and no URL look-ups.
    static RenderServices defaults();
};

/// A value's HTML within its services' limit, and whether anything of the value was left out for it.
struct BoundedHtml {
    std::string html;
    bool cut { false };
};

/// `Value::to_html` within `services.limit`.
[[nodiscard]] BoundedHtml render_value_html(Value const& value, RenderServices const& services);

/// The HTML of a dict: "{}" when empty, a resource (`mime_type` and `content`) as an image, audio, video, sandboxed
/// frame, highlighted or `<pre>` text, a data frame as a table, any other dict as one open details block per entry.
[[nodiscard]] std::string render_media_dict(Dict const& dict, RenderServices const& services);

/// The HTML of a list: "[]" when empty, a table of index and value rows when not every item is a dict, else a
/// records table of the union of their keys (at most 100 rows, then wrapped with the total row count).
[[nodiscard]] std::string render_table(List const& list, RenderServices const& services);

/// The Markdown footnote line of a search result ("[^ref_<index>]: ..." ending in a line feed), or the empty text
/// when `index`, `title` or `link`/`url` is missing or unusable. A link that `platform::html::is_allowed_url` refuses
/// as a link target is left out, keeping the title as plain text; so is such an icon.
[[nodiscard]] std::string search_result_footnote(Dict const& result);

/// "data:", the MIME type's essence and parameters, ";base64," and the base64 of `bytes`.
[[nodiscard]] std::string data_url(std::string_view mime_text, std::string_view bytes);

} // namespace vela_notebook::value

/*
 * Joins neighbouring stylesheet files into bundles held in memory and writes the link lines for a
 * page. `markup` rereads files whose time or size changed and rebuilds the bundles when needed;
 * `bundle` and `take_bundle` then serve them by the names it wrote. Each entry remembers its place
 * in a bundle, so unchanged text is reused. A bundle taken by `take_bundle` is marked as handed
 * over, and the next `markup` reads its files again.
 */
#include "platform/webview/page_stylesheets.hpp"

#include "platform/webview/file_access.hpp"

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace platform::webview {

namespace {

    char ascii_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // The needle must already be lower case, as only `text` is lowered. Letters outside ASCII are
    // compared as they are.
    bool contains_ignoring_case(std::string_view text, std::string_view lower_needle)
    {
        return std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(), [](char a, char b) {
            return ascii_lower(a) == b;
        }) != text.end();
    }

    std::string link_of(std::string_view address)
    {
        return "<link rel=\"stylesheet\" href=\"" + platform::base::text::escape_html(address) + "\">";
    }

    // What ends each file's text before the next one of its bundle: a comment left open at the end of a file ends
    // there, as it would in a stylesheet of its own.
    constexpr std::string_view separator = "\n/**/\n";

    // The text of the file when it can join a bundle.
    std::optional<std::string> bundled_text(std::filesystem::path const& file)
    {
        auto bytes = read_file_bytes(file);
        if (bytes.is_error())
            return std::nullopt;
        std::string text(bytes.value().begin(), bytes.value().end());
        // CSS honours `@import` only ahead of other rules, so it would stop working behind another
        // file's text. Such a file keeps its own link, even if the word merely stands in a
        // comment.
        if (!platform::base::text::is_valid_utf8(text) || contains_ignoring_case(text, "@import"))
            return std::nullopt;
        return text;
    }

} // namespace

PageStylesheets::PageStylesheets(std::vector<PageStylesheet> stylesheets, std::string bundle_base)
    : m_bundle_base(std::move(bundle_base))
{
    m_entries.reserve(stylesheets.size());
    for (auto& stylesheet : stylesheets)
        m_entries.push_back(Entry { std::move(stylesheet), std::nullopt, std::nullopt });
}

std::string const& PageStylesheets::markup()
{
    // The texts read now, by entry; an entry whose stamp stands keeps its text from the bundles built before.
    std::vector<std::optional<std::string>> read(m_entries.size());
    bool changed = !m_built;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        auto& entry = m_entries[index];
        // Entries without a file never get a place, so they appear as their own link and split the
        // bundles around them.
        if (!entry.stylesheet.file)
            continue;
        std::error_code error;
        std::optional<Stamp> stamp;
        // On failure `stamp` stays empty. A file that stays missing therefore compares equal to
        // its last stamp and causes no rebuild.
        auto modified = std::filesystem::last_write_time(*entry.stylesheet.file, error);
        auto size = error ? 0 : std::filesystem::file_size(*entry.stylesheet.file, error);
        if (!error)
            stamp = Stamp { modified, size };
        // The text of a bundle handed over has been moved out, so all of its entries must be read
        // again; `text_of` would otherwise cut from an empty string.
        bool const handed_over = entry.place && m_handed_over[entry.place->bundle];
        if (stamp != entry.stamp || !m_built || handed_over) {
            entry.stamp = stamp;
            read[index] = stamp ? bundled_text(*entry.stylesheet.file) : std::nullopt;
            // Without this reset `text_of` would fall back to the old text of a file that can no
            // longer be bundled.
            if (!read[index])
                entry.place.reset();
            changed = true;
        }
    }
    if (!changed)
        return m_markup;

    // The views point into `read` or the old `m_bundles`, so neither may change until the new
    // bundles are complete.
    auto text_of = [&](std::size_t index) -> std::optional<std::string_view> {
        if (read[index])
            return std::string_view(*read[index]);
        auto const& place = m_entries[index].place;
        if (!place)
            return std::nullopt;
        return std::string_view(m_bundles[place->bundle]).substr(place->offset, place->size);
    };
    // Each bundle's size first, so that it is made at once in one allocation of its size.
    std::vector<std::size_t> sizes;
    bool in_run = false;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        auto const text = text_of(index);
        if (!text) {
            in_run = false;
            continue;
        }
        if (!in_run)
            sizes.push_back(0);
        else
            sizes.back() += separator.size();
        // Two files of 10 and 20 bytes give 10 + 6 + 20 = 36, the separator being 6 bytes long.
        sizes.back() += text->size();
        in_run = true;
    }

    std::string markup;
    std::vector<std::string> bundles;
    bundles.reserve(sizes.size());
    std::vector<std::optional<Place>> places(m_entries.size());
    auto add_line = [&](std::string const& line) {
        if (!markup.empty())
            markup.push_back('\n');
        markup.append(line);
    };
    in_run = false;
    // Repeats the run logic of the sizing loop, so the two must stay in step. Links come out in
    // entry order, which keeps the cascade.
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        auto const text = text_of(index);
        if (!text) {
            add_line(link_of(m_entries[index].stylesheet.address));
            in_run = false;
            continue;
        }
        if (!in_run) {
            // The count before the new bundle is added is its index, so the first is named
            // "0.css"; `bundle_index` reads that number back.
            add_line(link_of(m_bundle_base + std::to_string(bundles.size()) + ".css"));
            auto& bundle = bundles.emplace_back();
            bundle.reserve(sizes[bundles.size() - 1]);
            in_run = true;
        } else {
            bundles.back().append(separator);
        }
        // The offset is recorded after the separator and before the text: in the example of 10 and
        // 20 bytes the second file gets 16.
        places[index] = Place { bundles.size() - 1, bundles.back().size(), text->size() };
        bundles.back().append(*text);
    }
    // Old places go only now, together with the old bundles they index.
    for (std::size_t index = 0; index < m_entries.size(); ++index)
        m_entries[index].place = places[index];
    m_bundles = std::move(bundles);
    m_handed_over.assign(m_bundles.size(), false);
    m_markup = std::move(markup);
    m_built = true;
    return m_markup;
}

std::optional<std::size_t> PageStylesheets::bundle_index(std::string_view name) const
{
    if (!name.ends_with(".css"))
        return std::nullopt;
    auto digits = name.substr(0, name.size() - 4);
    std::size_t index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The number must fill the whole name: "1a.css" stops at the "a" and is refused, as are ".css"
    // and an index past the last bundle.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || index >= m_bundles.size())
        return std::nullopt;
    return index;
}

// The view holds until `take_bundle` moves this text out or `markup` rebuilds the bundles.
std::optional<std::string_view> PageStylesheets::bundle(std::string_view name) const
{
    auto const index = bundle_index(name);
    if (!index || m_handed_over[*index])
        return std::nullopt;
    return std::string_view(m_bundles[*index]);
}

// The first call moves the text out instead of copying it. Later calls join the files again as
// they now are on disk, and give nothing if one of them can no longer be bundled.
std::optional<std::string> PageStylesheets::take_bundle(std::string_view name)
{
    auto const index = bundle_index(name);
    if (!index)
        return std::nullopt;
    if (!m_handed_over[*index]) {
        m_handed_over[*index] = true;
        // An empty string stays behind, so the other bundles keep their numbers.
        return std::exchange(m_bundles[*index], std::string());
    }
    std::string text;
    bool first = true;
    for (auto const& entry : m_entries) {
        if (!entry.place || entry.place->bundle != *index)
            continue;
        // Only entries with a file are given a place, so `file` is set here.
        auto read = bundled_text(*entry.stylesheet.file);
        if (!read)
            return std::nullopt;
        if (!first)
            text.append(separator);
        text.append(*read);
        first = false;
    }
    return text;
}

} // namespace platform::webview

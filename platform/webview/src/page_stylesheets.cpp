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

    // The text of the file when it can join a bundle.
    std::optional<std::string> bundled_text(std::filesystem::path const& file)
    {
        auto bytes = read_file_bytes(file);
        if (bytes.is_error())
            return std::nullopt;
        std::string text(bytes.value().begin(), bytes.value().end());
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
    bool changed = !m_built;
    for (auto& entry : m_entries) {
        if (!entry.stylesheet.file)
            continue;
        std::error_code error;
        std::optional<Stamp> stamp;
        auto modified = std::filesystem::last_write_time(*entry.stylesheet.file, error);
        auto size = error ? 0 : std::filesystem::file_size(*entry.stylesheet.file, error);
        if (!error)
            stamp = Stamp { modified, size };
        if (stamp != entry.stamp || !m_built) {
            entry.stamp = stamp;
            entry.text = stamp ? bundled_text(*entry.stylesheet.file) : std::nullopt;
            changed = true;
        }
    }
    if (!changed)
        return m_markup;

    m_markup.clear();
    m_bundles.clear();
    bool in_run = false;
    auto add_line = [&](std::string const& line) {
        if (!m_markup.empty())
            m_markup.push_back('\n');
        m_markup.append(line);
    };
    for (auto const& entry : m_entries) {
        if (!entry.text) {
            add_line(link_of(entry.stylesheet.address));
            in_run = false;
            continue;
        }
        if (!in_run) {
            add_line(link_of(m_bundle_base + std::to_string(m_bundles.size()) + ".css"));
            m_bundles.emplace_back();
            in_run = true;
        } else {
            // A comment left open at the end of a file ends there, as it would in a stylesheet of its own.
            m_bundles.back().append("\n/**/\n");
        }
        m_bundles.back().append(*entry.text);
    }
    m_built = true;
    return m_markup;
}

std::optional<std::string_view> PageStylesheets::bundle(std::string_view name) const
{
    if (!name.ends_with(".css"))
        return std::nullopt;
    auto digits = name.substr(0, name.size() - 4);
    std::size_t index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || index >= m_bundles.size())
        return std::nullopt;
    return std::string_view(m_bundles[index]);
}

} // namespace platform::webview

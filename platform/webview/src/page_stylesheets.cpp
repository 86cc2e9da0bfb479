#include "platform/webview/page_stylesheets.hpp"

#include "platform/webview/file_access.hpp"

#include <platform/base/text/html_escape.hpp>
#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform::webview {

namespace {

    char ascii_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // Whether the text would end a `<style>` element early: HTML ends it at "</style", in any case.
    bool ends_style_element(std::string_view text)
    {
        constexpr std::string_view end_tag = "</style";
        return std::search(text.begin(), text.end(), end_tag.begin(), end_tag.end(), [](char a, char b) {
            return ascii_lower(a) == b;
        }) != text.end();
    }

    std::string link_of(std::string const& address)
    {
        return "<link rel=\"stylesheet\" href=\"" + platform::base::text::escape_html(address) + "\">";
    }

    // The inline text of the file, or none when it cannot stand inline.
    std::optional<std::string> inline_text(std::filesystem::path const& file)
    {
        auto bytes = read_file_bytes(file);
        if (bytes.is_error())
            return std::nullopt;
        std::string text(bytes.value().begin(), bytes.value().end());
        if (!platform::base::text::is_valid_utf8(text) || ends_style_element(text))
            return std::nullopt;
        return text;
    }

} // namespace

PageStylesheets::PageStylesheets(std::vector<PageStylesheet> stylesheets)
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
            entry.text = stamp ? inline_text(*entry.stylesheet.file) : std::nullopt;
            changed = true;
        }
    }
    if (!changed)
        return m_markup;
    m_markup.clear();
    for (auto const& entry : m_entries) {
        if (!m_markup.empty())
            m_markup.push_back('\n');
        if (entry.text) {
            m_markup.append("<style>");
            m_markup.append(*entry.text);
            m_markup.append("</style>");
        } else {
            m_markup.append(link_of(entry.stylesheet.address));
        }
    }
    m_built = true;
    return m_markup;
}

} // namespace platform::webview

#include <utility>
#include <vela_notebook/clipboard.hpp>

namespace vela_notebook::clipboard {

namespace {

    error::Error no_system_clipboard()
    {
        return error::notebook_error("no system clipboard");
    }

} // namespace

Result<void> Clipboard::copy(ClipboardContent content)
{
    if (!m_system)
        return no_system_clipboard();
    if (auto const* html = std::get_if<HtmlContent>(&content)) {
        auto const alternative = html->alternative ? std::optional<std::string_view>(*html->alternative) : std::nullopt;
        return m_system->set_html(html->html, alternative);
    }
    return m_system->set_image(std::get<ImageContent>(content));
}

Result<void> Clipboard::set_text(std::string_view text)
{
    if (!m_system)
        return no_system_clipboard();
    return m_system->set_text(text);
}

Result<std::string> Clipboard::text()
{
    if (!m_system)
        return no_system_clipboard();
    return m_system->text();
}

Result<ImageContent> Clipboard::image()
{
    if (!m_system)
        return no_system_clipboard();
    return m_system->image();
}

} // namespace vela_notebook::clipboard

// Markdown rendering of untrusted text (a chat answer) and of a trusted document.
#include <vela_notebook/markdown/render.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    (void)vela_notebook::markdown::markdown_to_html(text, vela_notebook::markdown::HtmlTrust::Untrusted);
    (void)vela_notebook::markdown::markdown_to_html(text, vela_notebook::markdown::HtmlTrust::Trusted);
    return 0;
}

// Formulas (LaTeX in Markdown) to MathML: any text gives one <math> element, and every tag in it is one the converter
// writes (MathML, always starting with "m"): text from the formula is escaped, so none of it becomes markup.
#include "markdown/math.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(std::string const& html, std::string_view opening)
{
    if (!html.starts_with(opening) || !html.ends_with("</math>"))
        std::abort();
    for (auto position = html.find('<'); position != std::string::npos; position = html.find('<', position + 1)) {
        auto const name = html.substr(position + 1, 2);
        if (name[0] != 'm' && name != "/m")
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const latex(reinterpret_cast<char const*>(data), size);
    using vela_notebook::markdown::latex_to_mathml;
    using vela_notebook::markdown::MathDisplay;
    check(latex_to_mathml(latex, MathDisplay::Inline), "<math>");
    check(latex_to_mathml(latex, MathDisplay::Block), "<math display=\"block\">");
    return 0;
}

#pragma once

// The TeX-to-MathML script that typesets formulas, as the build embedded it from its pinned package.

#include <string_view>

namespace vela_notebook::markdown {

/// The script's source: it defines the global `temml`.
std::string_view formula_script();

} // namespace vela_notebook::markdown

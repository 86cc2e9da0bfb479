#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vela_notebook::markdown {

/// Whether a formula stands in the text line or as a block of its own.
enum class MathDisplay : std::uint8_t {
    Inline,
    Block,
};

/// A LaTeX formula as a MathML `<math>` element (`display="block"` for block formulas), typeset as TeX reads it:
/// the commands and environments of LaTeX's mathematics and its common packages (fractions, roots, scripts and
/// limits, fences, fonts, accents, arrows, matrices, cases, aligned and gathered equations, colours, boxes, ...),
/// with plain fences that keep their size. A formula that cannot be read (or is nested too deeply, longer than
/// 100,000 bytes, or makes more than 2,000,000 characters of MathML) yields a `<math>` element holding the error text
/// in rgb(178, 34, 34). Every text from the formula is escaped. Never fails. The first formula of a thread loads the
/// typesetter (some milliseconds).
[[nodiscard]] std::string latex_to_mathml(std::string_view latex, MathDisplay display);

/// The bytes of the texts and HTML the calling thread keeps of the formulas it typeset lately (at most 4 MB).
[[nodiscard]] std::size_t remembered_formula_bytes();

} // namespace vela_notebook::markdown

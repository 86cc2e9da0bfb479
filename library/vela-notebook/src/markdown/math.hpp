#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vela_notebook::markdown {

/// Whether a formula stands in the text line or as a block of its own.
enum class MathDisplay : std::uint8_t {
    Inline,
    Block,
};

/// A LaTeX formula as a MathML `<math>` element (`display="block"` for block formulas). Understood: letters, numbers
/// and operator characters; groups; sub- and superscripts (under and over big operators and limits in block
/// formulas); \frac, \dfrac, \tfrac, \binom, \sqrt with an optional index; Greek letters; common relations, arrows,
/// operators and symbols; function names and \operatorname; \text, \mathrm, \mathbf, \mathit, \mathbb, \mathcal,
/// \mathsf, \mathtt; accents (\hat, \bar, \vec, \tilde, \dot, \ddot, \overline, \underline, ...); \left and \right;
/// spacing commands; the environments matrix, pmatrix, bmatrix, Bmatrix, vmatrix, Vmatrix, cases, aligned and
/// array. A formula that cannot be read yields a `<math>` element holding the error text in rgb(178, 34, 34).
/// Every text from the formula is escaped. Never fails.
[[nodiscard]] std::string latex_to_mathml(std::string_view latex, MathDisplay display);

} // namespace vela_notebook::markdown

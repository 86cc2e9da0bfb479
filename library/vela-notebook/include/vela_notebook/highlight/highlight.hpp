#pragma once

#include <tarn_core/result.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vela_notebook::highlight {

/// Names the folder of the installed npm packages, below which the highlighter finds its grammars
/// (`tm-grammars/grammars`). The set of syntaxes is built on the first highlighting, from the folder named by then;
/// without a call, the folder the program was built with is used.
void set_npm_modules_folder(std::filesystem::path folder);

/// Names the folder where the highlighter keeps what it works out of each syntax's patterns, so that a language
/// highlighted in an earlier run starts sooner. Read when the set of syntaxes is built, as the folder above; without a
/// call nothing is kept.
void set_cache_folder(std::filesystem::path folder);

/// Whether the setting `VELA_WINDOW_THEME` (`cell::run_setting`) holds exactly "Dark" now; read at each call, so the
/// settings window's change of the theme reaches the next highlighting and the next Typst run.
bool is_dark_window_theme();

/// "base16-ocean.dark" when the window theme is dark, else "InspiredGitHub".
std::string_view highlight_theme_name();

/// `text` as a highlighted `<pre>` block, with the syntax of this exact name ("SQL", "TOML", ...; plain text when
/// the set has none of that name). The name "Typst" is highlighted by `highlight_typst`. Fails with the
/// highlighter's error and then yields no HTML.
tarn_core::Result<std::string> highlight_code(std::string_view text, std::string_view syntax_name);

/// `text` as a highlighted `<pre>` block, with the syntax listing this file extension (without the dot, ASCII case
/// ignored; plain text when none lists it). "typ" goes to `highlight_typst`; "vela" and "velad" are highlighted as
/// TOML and "ipynb" as JSON.
tarn_core::Result<std::string> highlight_code_by_extension(std::string_view text, std::string_view extension);

/// A Typst source as "<pre><code>...</code></pre>" whose spans carry class names ("typ-key", "typ-str", ...) rather
/// than colours; the theme plays no part. It does not fail: what cannot be highlighted is escaped text.
std::string highlight_typst(std::string_view text);

/// How many texts this thread has handed to the three functions above, for tests that check where highlighting runs.
[[nodiscard]] std::uint64_t highlighted_text_count();

} // namespace vela_notebook::highlight

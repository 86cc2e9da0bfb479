#pragma once

#include <memory>
#include <platform/highlight/syntax_set.hpp>
#include <platform/highlight/theme.hpp>
#include <string>
#include <string_view>
#include <tarn_core/result.hpp>

namespace vela_notebook::highlight {

/// Whether a value of `VELA_WINDOW_THEME` (null when unset) selects the dark theme: only exactly "Dark" does.
bool is_dark_theme_value(char const* value);

/// The theme used for a window theme: "base16-ocean.dark" when dark, else "InspiredGitHub".
std::string_view theme_name_for(bool dark);

/// `text` highlighted with `syntax` of the process-wide syntax set and theme, as a `<pre>` block of styled spans.
tarn_core::Result<std::string> render_highlighted_html(
    std::string_view text, platform::highlight::SyntaxDefinition const& syntax);

/// The same with a given set and theme.
tarn_core::Result<std::string> render_highlighted_html(std::string_view text,
    std::shared_ptr<platform::highlight::SyntaxSet const> const& syntax_set,
    platform::highlight::SyntaxDefinition const& syntax, std::shared_ptr<platform::highlight::Theme const> theme);

/// The process-wide syntax set, built on first use.
std::shared_ptr<platform::highlight::SyntaxSet const> const& shared_syntax_set();

} // namespace vela_notebook::highlight

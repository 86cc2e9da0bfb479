#pragma once

#include "platform/highlight/style.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight {

/// One rule of a theme: a scope selector and the parts of a style it sets.
///
/// A selector is a comma-separated list of alternatives; an alternative is a space-separated path of scope prefixes
/// that must match the token's scopes in order (not necessarily adjacent), optionally followed by " - " and paths
/// that must not match. A prefix matches a scope at a dot boundary ("string" matches "string.quoted.double").
struct ThemeRule {
    std::string selector;
    std::optional<Color> foreground;
    std::optional<Color> background;
    std::optional<FontStyle> font_style;
};

/// A colour theme: default colours and rules chosen by how specifically their selectors match.
///
/// For each of foreground, background and font style, the matching rule setting it with the highest score wins;
/// later rules win ties. A path scores by where its prefixes match: a prefix of n atoms matching the scope at depth
/// d (the outermost scope has depth 0) adds n * 8^d, so deeper and longer matches weigh more.
class Theme {
public:
    Theme() = default;
    Theme(std::string name, Color foreground, Color background, std::vector<ThemeRule> rules);

    std::string const& name() const { return m_name; }
    Color default_foreground() const { return m_foreground; }
    Color default_background() const { return m_background; }
    std::vector<ThemeRule> const& rules() const { return m_rules; }

    /// The style of a token whose scopes are `scopes`, outermost first.
    Style style_for(std::vector<std::string_view> const& scopes) const;

    /// The score with which `selector` matches `scopes` (outermost first), or nothing when it does not match.
    static std::optional<double> match_selector(std::string_view selector, std::vector<std::string_view> const& scopes);

private:
    struct Alternative {
        std::vector<std::string> path;
        std::vector<std::vector<std::string>> excluded;
    };
    struct CompiledRule {
        std::vector<Alternative> alternatives;
        std::optional<Color> foreground;
        std::optional<Color> background;
        std::optional<FontStyle> font_style;
    };

    static std::vector<Alternative> parse_selector(std::string_view selector);
    static std::optional<double> match_alternatives(
        std::vector<Alternative> const& alternatives, std::vector<std::string_view> const& scopes);

    std::string m_name;
    Color m_foreground;
    Color m_background { 255, 255, 255, 255 };
    std::vector<ThemeRule> m_rules;
    std::vector<CompiledRule> m_compiled;
};

/// The themes built into the program: "InspiredGitHub" (light) and "base16-ocean.dark" (dark). Any other name
/// yields nothing.
std::optional<Theme> builtin_theme(std::string_view name);

/// The names of the built-in themes.
std::vector<std::string> builtin_theme_names();

} // namespace platform::highlight

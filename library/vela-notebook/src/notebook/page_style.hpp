#pragma once

#include <set>
#include <string>
#include <string_view>

namespace vela_notebook::notebook {

/// The element names (lower case) and class names a page uses.
struct PageVocabulary {
    std::set<std::string, std::less<>> elements;
    std::set<std::string, std::less<>> classes;
};

/// The vocabulary of HTML written with double-quoted attributes and escaped text, as the exporter and the sanitiser
/// write it. Never fails.
[[nodiscard]] PageVocabulary vocabulary_of(std::string_view html);

/// The rules of `stylesheet` that may style a page of `vocabulary`, in their order: a style rule is kept when one of
/// its selectors names only elements and classes the page uses (ids, attributes and what pseudo-classes hold are
/// taken to match); `@media`, `@supports`, `@container` and `@layer` blocks keep the rules of theirs that are kept.
/// Rules that load anything (`url(` other than of data or of the page itself), `@import`, `@font-face`, keyframes
/// and every other at-rule are left out, so the page asks for nothing. Text the reader cannot follow (an unclosed
/// block or string) ends the stylesheet there. Never fails.
[[nodiscard]] std::string rules_for_page(std::string_view stylesheet, PageVocabulary const& vocabulary);

} // namespace vela_notebook::notebook

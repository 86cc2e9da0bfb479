/*
 * Checks the two steps that reduce a stylesheet to what one page needs. vocabulary_of collects the
 * element and class names of the markup, and rules_for_page keeps the rules whose selectors can
 * match those names. Matching goes by names, not by the structure of the page, so a kept rule may
 * still apply to nothing.
 */
#include "notebook/page_style.hpp"

#include <gtest/gtest.h>

using vela_notebook::notebook::rules_for_page;
using vela_notebook::notebook::vocabulary_of;

TEST(PageStyle, VocabularyHoldsTheElementsAndClassesOfTheMarkup)
{
    // The title value that looks like a class and the escaped tag must add no names, and H1 comes
    // out in lower case. The html and body elements are expected although the markup has neither.
    auto const vocabulary
        = vocabulary_of("<div class=\"content  is-info\"><H1 title=\"class=&quot;x&quot;\">a &lt;b&gt;</H1><svg "
                        "class=\"icon\"></svg></div>");
    EXPECT_EQ(vocabulary.elements, (std::set<std::string, std::less<>> { "body", "div", "h1", "html", "svg" }));
    EXPECT_EQ(vocabulary.classes, (std::set<std::string, std::less<>> { "content", "icon", "is-info" }));
}

TEST(PageStyle, KeepsTheRulesThePageUsesAndNothingThatLoads)
{
    auto const vocabulary = vocabulary_of("<div class=\"content tag\"><h1>t</h1><p><a>x</a></p></div>");
    struct Case {
        std::string_view name;
        std::string_view stylesheet;
        std::string_view kept;
    };
    // A rule needs each class of one selector: .tag.is-dark goes because is-dark is not on the
    // page. Ids count as present, and a class inside :not does not drop its rule. Kept rules end
    // with a newline, and a media block left empty disappears.
    Case const cases[] = {
        { "used and unused classes", ".content h1{a:b}.navbar{c:d}.tag.is-dark{e:f}", ".content h1{a:b}\n" },
        { "one selector of a list is enough", ".modal,.content>p , div + a{x:y}",
            ".modal,.content>p , div + a{x:y}\n" },
        { "element names in any case", "H1{a:b}TABLE td{c:d}", "H1{a:b}\n" },
        { "pseudo-classes, attributes and ids taken to match",
            ":root{--x:1}a:hover{c:d}[data-theme=dark] .tag{e:f}#main .content::before{g:h}.content:not(.navbar){i:j}",
            ":root{--x:1}\na:hover{c:d}\n[data-theme=dark] .tag{e:f}\n#main .content::before{g:h}\n"
            ".content:not(.navbar){i:j}\n" },
        { "blocks keep what they hold that is used",
            "@media (prefers-color-scheme:dark){:root{--x:2}.navbar{a:b}}@media print{.navbar{c:d}}",
            "@media (prefers-color-scheme:dark){:root{--x:2}\n}\n" },
        { "what loads or animates is left out",
            "@import url(https://x.test/a.css);@font-face{src:url(f.woff)}@keyframes spin{to{a:b}}"
            ".content{background:url(https://x.test/p.png)}.tag{background:url(\"data:image/svg+xml,x\")}",
            ".tag{background:url(\"data:image/svg+xml,x\")}\n" },
        { "comments and strings read whole", "/* .content{ */ .tag{content:\"}\"}p{a:b}",
            ".tag{content:\"}\"}\np{a:b}\n" },
        { "an unclosed block ends the stylesheet", "p{a:b}.tag{c:d", "p{a:b}\n" },
        { "nothing", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules_for_page(c.stylesheet, vocabulary), c.kept);
    }
}

/*
 * Covers three things done with a command cell: parsing its text into an action, turning an action
 * into a dict and rendering the text as HTML with the call highlighted. The rendering works from
 * the text alone, with no parsed action. Each test walks a table and names the failing row through
 * its trace.
 */
#include "vela_notebook/cell/command.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>

namespace vela_notebook::cell {
namespace {

    TEST(CommandActionParse, ReadsTheFirstCommandLine)
    {
        struct Case {
            // Read only when `action` is empty, which marks a row that must fail.
            std::string_view text;
            std::optional<CommandAction> action;
            std::string_view error;
        };
        // The argument of `python` is dropped, while `prompt` keeps its own without the
        // surrounding quotes, even doubled ones: `""x""` gives `x`. A comment line before the call
        // is skipped. Names match exactly and the line must end with the bracket, so a capital or
        // a trailing space is an error. `vela` and `auto` get an error of their own that names
        // them.
        Case const cases[] = {
            { "clear()", CommandAction { CommandAction::Clear {} }, "" },
            { "inspect()", CommandAction { CommandAction::Inspect {} }, "" },
            { "rlo()", CommandAction { CommandAction::Rlo {} }, "" },
            { "markdown()", CommandAction { CommandAction::SetCell { CellType::Markdown, {} } }, "" },
            { "python(ignored)", CommandAction { CommandAction::SetCell { CellType::Python, {} } }, "" },
            { "prompt(\"Be brief.\")", CommandAction { CommandAction::SetSystemPrompt { "Be brief." } }, "" },
            { "prompt(\"\"x\"\")", CommandAction { CommandAction::SetSystemPrompt { "x" } }, "" },
            { "prompt()", CommandAction { CommandAction::SetSystemPrompt { "" } }, "" },
            { "# a comment\nclear()", CommandAction { CommandAction::Clear {} }, "" },
            { "# a comment\r\nclear()\r\n", std::nullopt, "invalid command action" }, // ")" must end the line
            { "clear()\n", CommandAction { CommandAction::Clear {} }, "" },
            { "Clear()", std::nullopt, "invalid command action" },
            { "clear() ", std::nullopt, "invalid command action" },
            { "", std::nullopt, "invalid command action" },
            { "vela()", std::nullopt, "unimplemented command for `vela`" },
            { "auto()", std::nullopt, "unimplemented command for `auto`" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            auto const parsed = CommandAction::parse(c.text);
            if (c.action) {
                ASSERT_FALSE(parsed.is_error()) << parsed.error().to_string();
                EXPECT_EQ(parsed.value(), *c.action);
            } else {
                ASSERT_TRUE(parsed.is_error());
                EXPECT_EQ(parsed.error().to_string(), c.error);
            }
        }
    }

    TEST(CommandActionToValue, GivesTheActionDict)
    {
        using value::Dict;
        using value::Value;
        struct Case {
            CommandAction action;
            Value expected;
        };
        // A `SetCell` action merges its extra entries into the dict, but its own keys win: the
        // given `action` of `x` is dropped for `set_cell`, while `extra` is kept.
        Case const cases[] = {
            { { CommandAction::Clear {} }, Dict(Dict::Entries { { "action", "clear" } }) },
            { { CommandAction::Rlo {} }, Dict(Dict::Entries { { "action", "rlo" } }) },
            { { CommandAction::SetCell { CellType::Sql, Dict(Dict::Entries { { "action", "x" }, { "extra", 1 } }) } },
                Dict(Dict::Entries { { "action", "set_cell" }, { "cell_type", "sql" }, { "extra", 1 } }) },
            { { CommandAction::SetSystemPrompt { "p" } },
                Dict(Dict::Entries { { "action", "set_system_prompt" }, { "prompt", "p" } }) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.expected.to_string());
            EXPECT_EQ(c.action.to_value(), c.expected);
        }
    }

    TEST(CommandToHtml, HighlightsWholeOneLineCalls)
    {
        struct Case {
            std::string_view text;
            std::string_view html;
        };
        // The argument runs from the first opening bracket to the last closing one, so `ff(a)(b)`
        // has the argument `a)(b`. A one-letter name, a second line or even a trailing newline
        // leaves the text without highlighting.
        Case const cases[] = {
            { "set(a<b)",
                R"(<pre><span class="vela-cmd">set</span><span class="vela-punct">(</span><span class="vela-str">a&lt;b</span><span class="vela-punct">)</span></pre>)" },
            { "ff(a)(b)",
                R"(<pre><span class="vela-cmd">ff</span><span class="vela-punct">(</span><span class="vela-str">a)(b</span><span class="vela-punct">)</span></pre>)" },
            { "x(1)", "<pre>x(1)</pre>" },
            { "ab(1)\ncd(2)", "<pre>ab(1)\ncd(2)</pre>" },
            { "ab(1)\n", "<pre>ab(1)\n</pre>" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(command::to_html(c.text), c.html);
        }
    }

} // namespace
} // namespace vela_notebook::cell

/*
 * Turns the text of a command cell into an action, an action into a dict value, and command text
 * into HTML. Two patterns are at work: parsing looks for an action on a line of the text, while
 * the syntax check and the HTML want the whole text to be one command. Text that passes the check
 * can therefore still fail to parse, for instance when its name is not a known action.
 */
#include "vela_notebook/cell/command.hpp"

#include "text/regex.hpp"

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/html_escape.hpp>

#include <array>

namespace vela_notebook::cell {

namespace {

    // Multi-line mode lets the action stand on a line of a longer text. The argument runs to the
    // last parenthesis of its line: `prompt(a (b))` gives `a (b)`.
    text::Regex const& action_syntax()
    {
        static text::Regex const pattern(
            R"((?m)^([a-z\_]+)\((.*)\)$)", "fail to create a regex for the command action");
        return pattern;
    }

    // The name needs a letter first and at least two characters: `h1(x)` matches, `a(x)` does not.
    text::Regex const& command_syntax()
    {
        // `$` would also match before a final line feed; the command must be the whole text.
        static text::Regex const pattern(R"(^([a-z][0-9a-z\_]+)\((.*)\)\z)", "fail to create a regex for the command");
        return pattern;
    }

    // The names that set the kind of new cells; "auto" and "vela" are not among them.
    constexpr std::array<CellType::Kind, 12> settable_kinds = {
        CellType::Raw,
        CellType::Markdown,
        CellType::Typst,
        CellType::Command,
        CellType::File,
        CellType::Web,
        CellType::Chat,
        CellType::Sql,
        CellType::Python,
        CellType::JavaScript,
        CellType::Schema,
        CellType::Value,
    };

    // Strips every quote at both ends, not one pair: `""hi"` becomes `hi`, and a text of quotes
    // alone becomes empty.
    std::string_view trim_quotes(std::string_view text)
    {
        while (text.starts_with('"'))
            text.remove_prefix(1);
        while (text.ends_with('"'))
            text.remove_suffix(1);
        return text;
    }

} // namespace

Result<CommandAction> CommandAction::parse(std::string_view text)
{
    auto const groups = action_syntax().captures(text);
    if (!groups)
        return error::notebook_error("invalid command action");
    // Only `prompt` reads the argument; the other actions accept and drop it, so `clear(1)` is the
    // same as `clear()`.
    auto const name = (*groups)[1];
    auto const argument = (*groups)[2];
    if (name == "clear")
        return CommandAction { Clear {} };
    if (name == "inspect")
        return CommandAction { Inspect {} };
    if (name == "rlo")
        return CommandAction { Rlo {} };
    if (name == "prompt")
        return CommandAction { SetSystemPrompt { std::string(trim_quotes(argument)) } };
    // The names come from the cell type table: `sql()` yields a SetCell for Sql with no entries,
    // while `auto()` finds no match and ends in the error below.
    for (auto const kind : settable_kinds) {
        if (CellType(kind).name() == name)
            return CommandAction { SetCell { CellType(kind), {} } };
    }
    return error::notebook_error("unimplemented command for `" + std::string(name) + "`");
}

value::Value CommandAction::to_value() const
{
    return std::visit(
        [](auto const& action) -> value::Value {
            using Action = std::decay_t<decltype(action)>;
            value::Dict dict;
            if constexpr (std::is_same_v<Action, Clear>) {
                dict.insert("action", "clear");
            } else if constexpr (std::is_same_v<Action, Inspect>) {
                dict.insert("action", "inspect");
            } else if constexpr (std::is_same_v<Action, Rlo>) {
                dict.insert("action", "rlo");
            } else if constexpr (std::is_same_v<Action, SetCell>) {
                // The entries go in first, so that the two keys written after them win over
                // entries of the same name.
                dict = action.entries;
                dict.insert("action", "set_cell");
                dict.insert("cell_type", action.cell_type.name());
            } else {
                // This branch takes whatever alternative is left, so a new action without a
                // `prompt` member fails to compile here until it gets its own branch.
                dict.insert("action", "set_system_prompt");
                dict.insert("prompt", action.prompt);
            }
            return dict;
        },
        action);
}

namespace command {

    bool is_command_syntax(std::string_view text)
    {
        return command_syntax().is_match(text);
    }

    std::string to_html(std::string_view text)
    {
        auto const groups = command_syntax().captures(text);
        std::string html = "<pre>";
        // Text that is not a command is still shown, escaped as a whole and without the
        // highlighting spans.
        if (!groups) {
            html += platform::base::text::escape_html(text);
            html += "</pre>";
            return html;
        }
        html += R"(<span class="vela-cmd">)";
        html += platform::base::text::escape_html((*groups)[1]);
        html += R"(</span><span class="vela-punct">(</span><span class="vela-str">)";
        html += platform::base::text::escape_html((*groups)[2]);
        html += R"(</span><span class="vela-punct">)</span></pre>)";
        return html;
    }

} // namespace command

} // namespace vela_notebook::cell

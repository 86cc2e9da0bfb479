#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::cell {

/// What a command cell asks the notebook to do.
struct CommandAction {
    /// Empties the notebook.
    struct Clear {
        friend bool operator==(Clear const&, Clear const&) = default;
    };
    /// Shows the evaluation context of the command cell.
    struct Inspect {
        friend bool operator==(Inspect const&, Inspect const&) = default;
    };
    /// Runs the first code block of the previous cell's output.
    struct Rlo {
        friend bool operator==(Rlo const&, Rlo const&) = default;
    };
    /// Sets the kind of new cells; `entries` go into the dict form too.
    struct SetCell {
        CellType cell_type;
        value::Dict entries;
        friend bool operator==(SetCell const&, SetCell const&) = default;
    };
    /// Sets the chat system prompt (a text, or the absolute path of a file holding it).
    struct SetSystemPrompt {
        std::string prompt;
        friend bool operator==(SetSystemPrompt const&, SetSystemPrompt const&) = default;
    };

    std::variant<Clear, Inspect, Rlo, SetCell, SetSystemPrompt> action;

    /// The action of the first line of `text` that is a lower-case name (letters and "_"), "(", any text and ")" as
    /// its last character; a line ending in a carriage return does not qualify. Fails with "invalid command action"
    /// when no line qualifies, "unimplemented command for `<name>`" for a name that is no command.
    static Result<CommandAction> parse(std::string_view text);

    /// The dict form: "action" ("clear", "inspect", "rlo", "set_cell", "set_system_prompt") and, by action,
    /// "cell_type" or "prompt". Never fails.
    [[nodiscard]] value::Value to_value() const;

    friend bool operator==(CommandAction const&, CommandAction const&) = default;
};

namespace command {

    /// Whether the whole text is one command call: a lower-case name of at least two characters (a letter, then
    /// letters, digits or "_"), "(", any text on the line and ")".
    [[nodiscard]] bool is_command_syntax(std::string_view text);

    /// The command text as HTML: a `<pre>` block with the name, the parentheses and the argument in spans of the
    /// classes `vela-cmd`, `vela-punct` and `vela-str` when the text is a command call, else the escaped text. Never
    /// fails.
    [[nodiscard]] std::string to_html(std::string_view text);

} // namespace command

} // namespace vela_notebook::cell

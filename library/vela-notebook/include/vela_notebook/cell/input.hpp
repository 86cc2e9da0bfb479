#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/chat/input.hpp>
#include <vela_notebook/schema/input.hpp>
#include <vela_notebook/value/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vela_notebook::cell {

struct Cell;

/// A plain text, shown as it is.
struct RawInput {
    std::string text;

    friend bool operator==(RawInput const&, RawInput const&) = default;
};

/// A Markdown source; `origin` is the document it was read from, when it came from one.
struct MarkdownInput {
    std::string source;
    std::optional<std::string> origin;

    friend bool operator==(MarkdownInput const&, MarkdownInput const&) = default;
};

/// A Typst source, the source after its references were filled in (empty until a run) and the context of the run.
struct TypstInput {
    std::string source;
    std::string resolved;
    value::Dict context;

    friend bool operator==(TypstInput const&, TypstInput const&) = default;
};

/// A file path; `resolve` asks for the path to be resolved against the working folder.
struct FileInput {
    std::string path;
    value::Dict context;
    bool resolve { true };

    friend bool operator==(FileInput const&, FileInput const&) = default;
};

/// An address or a search text; `is_query` marks a search.
struct WebInput {
    std::string text;
    value::Dict context;
    bool is_query { true };

    friend bool operator==(WebInput const&, WebInput const&) = default;
};

/// A chat prompt with the conversation, image switch and model of its exchange.
using ChatInput = chat::ChatInput;

/// A command text.
struct CommandInput {
    std::string text;

    friend bool operator==(CommandInput const&, CommandInput const&) = default;
};

/// An SQL query.
struct SqlInput {
    std::string source;
    value::Dict context;

    friend bool operator==(SqlInput const&, SqlInput const&) = default;
};

/// A JavaScript source.
struct JavaScriptInput {
    std::string source;
    value::Dict context;

    friend bool operator==(JavaScriptInput const&, JavaScriptInput const&) = default;
};

/// A vela expression.
struct VelaInput {
    std::string text;
    value::Dict context;

    friend bool operator==(VelaInput const&, VelaInput const&) = default;
};

/// A value source and the value parsed from it, when it parses.
struct ValueInput {
    std::string text;
    std::optional<value::Value> value;

    friend bool operator==(ValueInput const&, ValueInput const&) = default;
};

/// The twelve kinds of input, in their fixed order.
enum class InputKind : std::uint8_t {
    Raw,
    Markdown,
    Typst,
    File,
    Web,
    Chat,
    Command,
    Sql,
    JavaScript,
    Vela,
    Schema,
    Value,
};

/// The name of an input kind: "raw", "markdown", ..., "value" (the `type` names of notebook files).
[[nodiscard]] std::string_view input_kind_name(InputKind kind);

/// A cell's source text, typed by the kind of cell, with the state the kind's evaluator keeps beside it.
class CellInput {
public:
    /// The alternatives in the order of `InputKind`.
    using Variant = std::variant<RawInput, MarkdownInput, TypstInput, FileInput, WebInput, ChatInput, CommandInput,
        SqlInput, JavaScriptInput, VelaInput, schema::SchemaInput, ValueInput>;

    /// An empty raw input.
    CellInput() = default;
    template<typename Input>
    requires std::is_constructible_v<Variant, Input&&> CellInput(
        Input&& input) // NOLINT(google-explicit-constructor): every input kind is a cell input.
        : m_input(std::forward<Input>(input))
    {
    }

    /// The cell that a kind code and a text make: the input (prefixes such as "vela:" and "chat:" removed, a file
    /// path looked up, a value source parsed) and the initial flags (folded for raw and markdown). Auto, chat,
    /// python and every code without an input of its own give a chat cell. Never fails.
    static Cell from_kind(CellType type, std::string text);

    [[nodiscard]] InputKind kind() const { return static_cast<InputKind>(m_input.index()); }

    /// The kind's source text (the raw text, the Markdown source, the file path, the prompt, ...).
    [[nodiscard]] std::string_view source() const;

    [[nodiscard]] Variant const& variant() const { return m_input; }
    [[nodiscard]] Variant& variant() { return m_input; }

    /// The input of kind `Input`, or null when the input is of another kind.
    template<typename Input> [[nodiscard]] Input const* get_if() const { return std::get_if<Input>(&m_input); }
    template<typename Input> [[nodiscard]] Input* get_if() { return std::get_if<Input>(&m_input); }

    friend bool operator==(CellInput const&, CellInput const&) = default;

private:
    Variant m_input;
};

/// Whether a folded cell of this input shows its output alone (raw, Markdown, Typst and value cells, and the schema
/// kinds whose runs are kept as records: arXiv, INSPIRE, RSS and batch); other folded cells show their input alone.
[[nodiscard]] bool shows_output_when_folded(CellInput const& input);

} // namespace vela_notebook::cell

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fluent {

struct Expression;

/// One piece of a pattern: literal text, or a placeable (`placeable` set) whose expression is resolved when formatting.
struct PatternElement {
    std::string text;
    std::unique_ptr<Expression> placeable;
};

/// The value of a message, term, attribute or variant: text and placeables in order, already dedented.
struct Pattern {
    std::vector<PatternElement> elements;
};

enum class VariantKeyKind {
    Identifier,
    Number,
};

/// One branch of a select expression, chosen when its key matches the selector (`[one]`, `[0]`).
struct Variant {
    std::string key;
    VariantKeyKind key_kind = VariantKeyKind::Identifier;
    Pattern value;
};

enum class ExpressionKind {
    StringLiteral, // `text`: the unescaped string
    NumberLiteral, // `text`: the literal as written ("-1.50")
    VariableReference, // `text`: the variable name without "$"
    MessageReference, // `text`: the message id; `attribute` when `.name` follows
    TermReference, // `text`: the term id without "-"; `attribute`; `named_arguments` of a call
    FunctionReference, // `text`: the function name; `positional_arguments`, `named_arguments`
    Placeable, // a nested `{ ... }`: the inner expression is `positional_arguments[0]`
    Select, // the selector is `positional_arguments[0]`; `variants` with `default_variant`
};

/// A named call argument (`case: "genitive"`); its value is a string or number literal.
struct NamedArgument {
    std::string name;
    ExpressionKind value_kind = ExpressionKind::StringLiteral;
    std::string value;
};

/// An expression inside a placeable; which fields are used depends on `kind` (see `ExpressionKind`).
struct Expression {
    ExpressionKind kind = ExpressionKind::StringLiteral;
    std::string text;
    std::optional<std::string> attribute;
    std::vector<Expression> positional_arguments;
    std::vector<NamedArgument> named_arguments;
    std::vector<Variant> variants;
    std::size_t default_variant = 0;
};

/// A named pattern attached to a message or term (`.title = ...`).
struct Attribute {
    std::string id;
    Pattern value;
};

/// A message: an id, an optional value and its attributes (a message has a value, attributes, or both).
struct Message {
    std::string id;
    std::optional<Pattern> value;
    std::vector<Attribute> attributes;
    std::size_t line = 0;

    /// The attribute with this id; null when the message has none.
    Pattern const* attribute(std::string_view attribute_id) const;
};

/// A term (`-brand = ...`): private to the resources, referenced from patterns, always with a value.
struct Term {
    std::string id;
    Pattern value;
    std::vector<Attribute> attributes;
    std::size_t line = 0;

    /// The attribute with this id; null when the term has none.
    Pattern const* attribute(std::string_view attribute_id) const;
};

/// A syntax error: the 1-based line and column where parsing of an entry failed, and what was expected.
struct ParseError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;

    /// "line L, column C: message".
    std::string to_string() const;
};

/// The entries of one FTL text, in source order; comments are dropped.
struct Resource {
    std::vector<Message> messages;
    std::vector<Term> terms;
};

/// A parsed FTL text: every well-formed entry, plus one error per entry that could not be parsed. Parsing resumes at
/// the next line that can start an entry, so a bad entry loses only itself.
struct ParsedResource {
    Resource resource;
    std::vector<ParseError> errors;
};

/// Parses an FTL text (UTF-8; "\r\n" line ends are accepted). Never fails as a whole: malformed entries are skipped
/// and reported in `errors`.
ParsedResource parse_resource(std::string_view source);

} // namespace platform::fluent

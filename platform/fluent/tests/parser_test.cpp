/*
 * Feeds Fluent source text to `parse_resource` and checks both halves of its result: the resource
 * with its messages and terms, and the list of errors with their positions. Two helpers flatten
 * the parsed tree into strings that are easy to compare, one for entry ids and one for patterns.
 * The early tests cover valid input, the later ones bad entries, recovery after them, truncated or
 * binary text and extreme nesting.
 */
#include <platform/fluent/resource.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>

#include <string>
#include <string_view>
#include <vector>

using platform::fluent::ExpressionKind;
using platform::fluent::parse_resource;
using platform::fluent::Pattern;

namespace {

// Terms come after all messages whatever their place in the source, and get their `-` back so that
// they cannot be mistaken for messages. In the first test `-brand` stands second in the text but
// is last in the list.
std::vector<std::string> message_ids(platform::fluent::Resource const& resource)
{
    std::vector<std::string> ids;
    for (auto const& message : resource.messages)
        ids.push_back(message.id);
    for (auto const& term : resource.terms)
        ids.push_back("-" + term.id);
    return ids;
}

// The text of a pattern with each placeable written as "{}".
std::string outline(Pattern const& pattern)
{
    std::string text;
    // A set `placeable` decides the kind of an element; `text` is read only when there is none.
    for (auto const& element : pattern.elements)
        text += element.placeable ? std::string("{}") : element.text;
    return text;
}

} // namespace

TEST(Parser, ReadsEntriesCommentsAndAttributes)
{
    auto const parsed = parse_resource("### Resource comment\n"
                                       "\n"
                                       "## Group\n"
                                       "# Message comment\n"
                                       "#\n"
                                       "hello = Hello\n"
                                       "\n"
                                       "\n"
                                       "-brand = Nova\n"
                                       "    .gender = neuter\n"
                                       "dialog =\n"
                                       "    .title = Delete { $name }?\n"
                                       "    .ok = Delete\n"
                                       "with-both = Value\n"
                                       "  .tip = Tip\n");
    // The streamed text is evaluated only when the assertion fails, that is when there is at least
    // one error, so `front()` is never called on an empty list.
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().to_string();
    EXPECT_EQ(message_ids(parsed.resource), (std::vector<std::string> { "hello", "dialog", "with-both", "-brand" }));
    auto const& dialog = parsed.resource.messages[1];
    // `dialog` has attributes but nothing after its `=`, which is valid for a message and leaves
    // the value unset instead of an empty pattern.
    EXPECT_FALSE(dialog.value.has_value());
    // Lines count from 1 and include comments and blank lines, and the entry's line is that of its
    // id, not of its first attribute.
    EXPECT_EQ(dialog.line, 11u);
    ASSERT_EQ(dialog.attributes.size(), 2u);
    EXPECT_EQ(dialog.attributes[0].id, "title");
    EXPECT_EQ(outline(dialog.attributes[0].value), "Delete {}?");
    EXPECT_EQ(outline(*parsed.resource.messages[2].value), "Value");
    EXPECT_EQ(outline(*parsed.resource.messages[2].attribute("tip")), "Tip");
    EXPECT_EQ(parsed.resource.messages[2].attribute("none"), nullptr);
    EXPECT_EQ(outline(*parsed.resource.terms[0].attribute("gender")), "neuter");
}

TEST(Parser, DedentsMultilineValues)
{
    struct Case {
        std::string_view source;
        std::string_view value;
    };
    // The indent shared by the continuation lines is removed and any extra is kept: with indents
    // of 4, 6 and 4 spaces, `deeper` keeps 2. Text on the line of the `=` has no part in that
    // indent. Blank lines inside a value survive as empty lines even if they hold spaces, those at
    // the end are dropped, and CRLF becomes a plain newline.
    Case const cases[] = {
        { "m = One line", "One line" },
        { "m = Trailing spaces   ", "Trailing spaces" },
        { "m =\n    Block start\n    second", "Block start\nsecond" },
        { "m = Inline start\n    continued", "Inline start\ncontinued" },
        { "m =\n    Common\n      deeper\n    back", "Common\n  deeper\nback" },
        { "m =\n    Para one\n\n    Para two\n\n\n", "Para one\n\nPara two" },
        { "m =\n    Blank lines with spaces\n        \n    kept", "Blank lines with spaces\n\nkept" },
        { "m = Windows\r\n    lines\r\n", "Windows\nlines" },
        { "m =\n    { $x }\n    text", "{}\ntext" },
        { "m = a{ $x }b", "a{}b" },
        { "m = Stops\nat-column-zero = x", "Stops" },
        { "m = Text with [brackets] and * and .", "Text with [brackets] and * and ." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const parsed = parse_resource(c.source);
        ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().to_string();
        ASSERT_FALSE(parsed.resource.messages.empty());
        EXPECT_EQ(outline(*parsed.resource.messages[0].value), c.value);
    }
}

TEST(Parser, ReadsExpressions)
{
    // The brace closing the select in `s` stands at column zero, where other text would end the
    // value; inside an open placeable it still belongs to the entry.
    auto const parsed = parse_resource("m = { \"a\\\"b\\\\\\u00E9\\U01F600\" }{ -12.50 }{ $var }{ other.attr }"
                                       "{ -term(case: \"gen\", count: 2) }{ FN($x, 1, style: \"s\") }{ { $nested } }\n"
                                       "s = { $n ->\n"
                                       "    [0] zero\n"
                                       "    [one] one\n"
                                       "   *[other] other\n"
                                       "}\n");
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().to_string();
    auto const& elements = parsed.resource.messages[0].value->elements;
    // Placeables that touch produce no empty text elements between them, so the seven in the
    // source are exactly seven elements and the indices below follow their order.
    ASSERT_EQ(elements.size(), 7u);
    EXPECT_EQ(elements[0].placeable->kind, ExpressionKind::StringLiteral);
    EXPECT_EQ(elements[0].placeable->text, "a\"b\\\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(elements[1].placeable->kind, ExpressionKind::NumberLiteral);
    // A number literal keeps its source spelling; turning it into a numeric value would lose the
    // trailing zero of `-12.50`.
    EXPECT_EQ(elements[1].placeable->text, "-12.50");
    EXPECT_EQ(elements[2].placeable->kind, ExpressionKind::VariableReference);
    EXPECT_EQ(elements[3].placeable->kind, ExpressionKind::MessageReference);
    EXPECT_EQ(elements[3].placeable->attribute, "attr");
    auto const& term = *elements[4].placeable;
    EXPECT_EQ(term.kind, ExpressionKind::TermReference);
    ASSERT_EQ(term.named_arguments.size(), 2u);
    EXPECT_EQ(term.named_arguments[1].name, "count");
    EXPECT_EQ(term.named_arguments[1].value_kind, ExpressionKind::NumberLiteral);
    auto const& function = *elements[5].placeable;
    EXPECT_EQ(function.kind, ExpressionKind::FunctionReference);
    EXPECT_EQ(function.positional_arguments.size(), 2u);
    EXPECT_EQ(function.named_arguments.size(), 1u);
    EXPECT_EQ(elements[6].placeable->kind, ExpressionKind::Placeable);

    auto const& select = *parsed.resource.messages[1].value->elements[0].placeable;
    EXPECT_EQ(select.kind, ExpressionKind::Select);
    ASSERT_EQ(select.variants.size(), 3u);
    // The default is stored as an index into `variants`: `[0]`, `[one]` and `*[other]` make it 2.
    EXPECT_EQ(select.default_variant, 2u);
    EXPECT_EQ(select.variants[0].key_kind, platform::fluent::VariantKeyKind::Number);
    EXPECT_EQ(outline(select.variants[1].value), "one");
}

// Each bad entry becomes junk with one error; parsing resumes at the next entry, so "after" always survives.
TEST(Parser, ReportsErrorsAndRecoversAtTheNextEntry)
{
    struct Case {
        std::string_view entry;
        std::size_t line;
        std::size_t column;
        std::string_view message;
    };
    // Columns count from 1 and may lie one past the end of a line, as 6 does for `msg =`. Some
    // errors are found only after the offending piece has been read: the repeated `a` in `FN(a: 1,
    // a: 2)` is reported at column 20, the closing parenthesis, and a missing default variant at
    // the end of the last variant, not at the brace on the next line.
    Case const cases[] = {
        { "key value", 1, 5, "expected `=` after the message id `key`" },
        { "  indented = x", 1, 1, "expected a message, a term or a comment" },
        { "msg =", 1, 6, "expected a value or an attribute for the message `msg`" },
        { "-term =\n    .attr = x", 1, 8, "expected a value for the term `-term`" },
        { "#comment", 1, 2, "expected a space after the comment sign" },
        { "m = text }", 1, 10, "unbalanced closing brace `}`" },
        { "m = { $x", 1, 9, "expected `}` to close the placeable" },
        { "m = { $x ->\n    [a] A\n}", 2, 10, "expected a default variant marked with `*`" },
        { "m = { $x ->\n   *[a] A\n   *[b] B\n}", 3, 10, "only one default variant is allowed" },
        { "m = { $x -> }", 1, 13, "expected at least one variant after `->`" },
        { "m = { $x ->\n   *[a]\n}", 2, 8, "expected a value for the variant `[a]`" },
        { "m = { other ->\n   *[a] A\n}", 1, 13, "messages cannot be used as selectors" },
        { "m = { -term ->\n   *[a] A\n}", 1, 13, "terms cannot be used as selectors, only their attributes" },
        { "m = { -term.attr }", 1, 18, "term attributes can only be used as selectors" },
        { "m = { \"open }", 1, 14, "unterminated string literal" },
        { "m = { \"\\n\" }", 1, 9, "unknown escape sequence in a string literal" },
        { "m = { \"\\u12\" }", 1, 12, "expected 4 hexadecimal digits after `\\u`" },
        { "m = { 1. }", 1, 9, "expected a digit after the decimal point" },
        { "m = { FN(a: $x) }", 1, 15, "the value of the named argument `a` must be a string or number literal" },
        { "m = { FN(a: 1, a: 2) }", 1, 20, "the named argument `a` is given twice" },
        { "m = { FN(a: 1, $x) }", 1, 18, "positional arguments must come before named arguments" },
        { "m = { $ }", 1, 8, "expected an identifier" },
        { "m = {}", 1, 6, "expected an expression" },
        { "m =\n    .1 = x", 2, 6, "expected an identifier" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.entry);
        // The joined string is a temporary that dies with this statement, so the checks below rely
        // on the result not referring back to the source text.
        auto const parsed = parse_resource(std::string(c.entry) + "\nafter = ok\n");
        // Exactly one error also proves that the rest of the bad entry is skipped without
        // follow-up errors.
        ASSERT_EQ(parsed.errors.size(), 1u);
        EXPECT_EQ(parsed.errors[0].message, c.message);
        EXPECT_EQ(parsed.errors[0].line, c.line);
        EXPECT_EQ(parsed.errors[0].column, c.column);
        EXPECT_EQ(message_ids(parsed.resource), std::vector<std::string> { "after" });
    }
}

TEST(Parser, JunkSpansTheIndentedLinesOfTheBadEntry)
{
    auto const parsed = parse_resource("first = one\n"
                                       "broken = { $x ->\n"
                                       "    [a] A\n"
                                       "  [b] B\n"
                                       "}\n"
                                       "second = two\n"
                                       "    .attr = three\n"
                                       "!!!\n"
                                       "third = four\n");
    EXPECT_EQ(message_ids(parsed.resource), (std::vector<std::string> { "first", "second", "third" }));
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].to_string(), "line 4, column 8: expected a default variant marked with `*`");
    EXPECT_EQ(parsed.errors[1].line, 8u);
}

TEST(Parser, SurvivesArbitraryInput)
{
    // The braces are never closed, yet the depth limit must be the one error reported, not a
    // missing brace for each open level.
    std::string const deep_nesting(10000, '{');
    auto const nested = parse_resource("m = " + deep_nesting);
    ASSERT_EQ(nested.errors.size(), 1u);
    EXPECT_EQ(nested.errors[0].message, "placeables are nested too deeply");

    // The length is passed explicitly because the data starts with a NUL byte; built from the
    // pointer alone, the string would be empty.
    std::string const binary("\0\xff\xfe{}\n=\n-\n#\x01\n.x\n[\n*", 19);
    auto const junk = parse_resource(binary);
    EXPECT_TRUE(junk.resource.messages.empty());
    EXPECT_FALSE(junk.errors.empty());

    // Every prefix of a resource that uses most of the syntax: no crash, errors point into the text.
    std::string const full = "# c\nm = a { $x ->\n    [one] { -t(c: \"v\") }\n   *[other] { m.b }\n  }\n"
                             "    .b = { \"\\u0041\" } { 1.5 } { F($y, k: 2) }\n-t = T\n";
    // The upper bound is inclusive, so the loop runs from the empty text to the complete one and
    // cuts inside every token on the way.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        auto const prefix = parse_resource(std::string_view(full).substr(0, length));
        for (auto const& error : prefix.errors) {
            EXPECT_GE(error.line, 1u);
            EXPECT_LE(error.line, 8u);
        }
    }
    EXPECT_TRUE(parse_resource(full).errors.empty());
}

TEST(Parser, RefusesNestingBombsWithAnError)
{
    using test_support::nesting_bomb;
    struct Case {
        std::string_view name;
        // Owns its text because each source is concatenated on the spot; a view would dangle once
        // the table is built.
        std::string source;
    };
    // Each row nests through a different construct, so a depth check missing from one of them
    // shows up here. The selector row recurses through variant values, and the last row through
    // the value of a named argument, which must be refused for its depth before its kind is
    // judged.
    Case const bombs[] = {
        { "placeables", "m = " + nesting_bomb("{ ", "1", " }") },
        { "selectors", "m = " + nesting_bomb("{ $x ->\n *[a] ", "x", "\n}\n") },
        { "call arguments", "m = { " + nesting_bomb("NUMBER(", "1", ")") + " }" },
        { "term arguments", "m = { " + nesting_bomb("-t(a: ", "1", ")") + " }" },
    };
    for (auto const& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        auto const parsed = parse_resource(bomb.source);
        // Only the first error is pinned down, since text left over from the abandoned entry may
        // raise more.
        ASSERT_FALSE(parsed.errors.empty());
        // Matching just the common part of the message leaves it free to name the construct that
        // was nested.
        EXPECT_NE(parsed.errors[0].message.find("nested too deeply"), std::string::npos) << parsed.errors[0].message;
    }
}

/*
 * Renders a template in three passes. split_segments cuts the source into text, expression and
 * block segments; TreeParser turns these into a tree of nodes, using ExpressionParser for the
 * expressions; Renderer walks the tree and appends to the output. Failures travel as an optional
 * message, where no value means success, and the first one ends the work. Segments are views into
 * the source, while the tree owns its strings. The Value methods near the end supply the lookups,
 * truth tests and printed forms that the renderer relies on.
 */
#include <platform/template/engine.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace platform::template_engine {

namespace {

    // Deeper than any template written by hand, in blocks and in one expression alike: parsing, rendering and
    // destroying the tree each recurse once per level, so hostile text fails here instead of exhausting the stack.
    constexpr std::size_t max_nesting_depth = 64;

    // Loop bodies rendered in one template at most: nested loops multiply, and a few lines would otherwise run for
    // ever.
    constexpr std::size_t max_loop_steps = 1'000'000;

    // The most bytes one template renders to: loops that stay within their steps still multiply what their bodies
    // print (a million bodies of a hundred bytes), and no template written by hand makes this much.
    constexpr std::size_t max_output_bytes = std::size_t { 16 } << 20;

    // Shared by the expression parser and the block parser, so both report the same limit in the
    // same words.
    std::string too_deep()
    {
        return "the template is nested more than " + std::to_string(max_nesting_depth) + " levels deep";
    }

    // ---- Values -------------------------------------------------------------------------------------------

    void append_float(std::string& output, double value)
    {
        // NaN and the infinities are handled first: to_chars would write letters without "." or
        // "e" for them, and the last step would turn "inf" into "inf.0".
        if (std::isnan(value)) {
            output += "NaN";
            return;
        }
        if (std::isinf(value)) {
            output += value < 0 ? "-inf" : "inf";
            return;
        }
        // Without a precision, to_chars writes the shortest digits that read back as the same
        // double. These fit well within 64 characters, which is why the error code is not
        // examined.
        char buffer[64];
        auto const result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string_view const digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
        output += digits;
        // Keeps a float distinguishable from an integer: 1.0 comes out as "1" and becomes "1.0",
        // while "0.5" and "1e+30" stay as they are.
        if (digits.find_first_of(".e") == std::string_view::npos)
            output += ".0";
    }

    // Escapes the quote and the backslash, nothing else, so a"b prints as "a\"b" and a line break
    // is copied unchanged.
    void append_quoted(std::string& output, std::string_view text)
    {
        output += '"';
        for (char const character : text) {
            if (character == '"' || character == '\\')
                output += '\\';
            output += character;
        }
        output += '"';
    }

    // Texts are quoted here and not in to_text, which prints a text bare. Thus a text b prints as
    // b on its own but as "b" inside a list or map. Nested lists and maps recurse through to_text.
    void append_nested(std::string& output, Value const& value)
    {
        if (auto const* text = value.if_string()) {
            append_quoted(output, *text);
            return;
        }
        output += value.to_text();
    }

    // ---- Syntax tree --------------------------------------------------------------------------------------

    struct Expr {
        // The kind decides which fields count. Name uses name, and Literal uses literal. Attribute
        // uses name and operands[0]; Index uses operands[0] as the object and operands[1] as the
        // index; Items and Not use operands[0]. The evaluator reads operands without checking
        // their number, so the parser has to supply them.
        enum class Kind { Name, Literal, Attribute, Index, Items, Not };
        Kind kind { Kind::Literal };
        std::string name;
        Value literal;
        std::vector<Expr> operands;
    };

    // Declared ahead so that Branch can hold a Body before Node is complete; std::vector permits
    // an incomplete element type until its members are used.
    struct Node;
    using Body = std::vector<Node>;

    // One `if` or `elif` with its body. The `else` part has no condition and goes into
    // Node::else_body instead.
    struct Branch {
        Expr condition;
        Body body;
    };

    // Text uses text; Output uses expression; If uses branches and else_body; For uses expression
    // as the thing to iterate, names, body and else_body. The parser fills nodes by position, so
    // adding or moving a field means changing each of those brace lists.
    struct Node {
        enum class Kind { Text, Output, If, For };
        Kind kind { Kind::Text };
        std::string text;
        Expr expression;
        std::vector<Branch> branches;
        std::vector<std::string> names;
        Body body;
        // Rendered when no branch of an `if` is true or when a loop has no items; empty if the
        // template has no `else`.
        Body else_body;
    };

    // One piece of the source: text, an expression tag's inside or a block tag's inside.
    struct Segment {
        enum class Kind { Text, Expression, Block };
        Kind kind;
        // A view into the source without the delimiters and their "-" marks; the source must
        // outlive the segments.
        std::string_view content;
    };

    bool is_space(char character)
    {
        // isspace is undefined for negative values, which a plain char can hold for bytes above
        // 127, such as those of UTF-8 text.
        return std::isspace(static_cast<unsigned char>(character)) != 0;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // Appends the segments in source order and returns a message if a tag is not closed. Each
    // round handles the text up to the next tag and then that tag; the round that finds no further
    // tag adds the remaining text and returns.
    std::optional<std::string> split_segments(std::string_view source, std::vector<Segment>& segments)
    {
        std::size_t position = 0;
        bool trim_next_text = false;
        // The position may equal the size when a tag ends the source; that last round sees empty
        // text and finds no tag.
        while (position <= source.size()) {
            auto open = source.find('{', position);
            // A "{" opens a tag only if "{", "%" or "#" follows. Any other, as in "{ a }", is
            // skipped and stays part of the text.
            while (open != std::string_view::npos && open + 1 < source.size() && source[open + 1] != '{'
                && source[open + 1] != '%' && source[open + 1] != '#')
                open = source.find('{', open + 1);
            // A "{" as the very last character has nothing after it and is text as well; this also
            // makes reading source[open + 1] below valid.
            if (open != std::string_view::npos && open + 1 >= source.size())
                open = std::string_view::npos;
            auto text
                = source.substr(position, open == std::string_view::npos ? std::string_view::npos : open - position);
            // The mark was set by the previous tag's closing "-". It strips all white space, line
            // breaks included, up to the first other character.
            if (trim_next_text) {
                while (!text.empty() && is_space(text.front()))
                    text.remove_prefix(1);
            }
            // A "-" directly after the opener is taken as white-space control before any
            // expression is parsed: `{{-1}}` strips the text before it and prints 1, while `{{ -1
            // }}` prints -1.
            bool const trim_before
                = open != std::string_view::npos && open + 2 < source.size() && source[open + 2] == '-';
            if (trim_before) {
                while (!text.empty() && is_space(text.back()))
                    text.remove_suffix(1);
            }
            if (!text.empty())
                segments.push_back({ Segment::Kind::Text, text });
            if (open == std::string_view::npos)
                return std::nullopt;
            char const opener = source[open + 1];
            std::string_view const closer = opener == '{' ? "}}" : opener == '%' ? "%}" : "#}";
            auto const inner_start = open + 2 + (trim_before ? 1 : 0);
            // Just the closer that matches the opener is searched for, so a comment may contain
            // "{{" or "%}". Starting after the control mark keeps close from lying before
            // inner_start.
            auto const close = source.find(closer, inner_start);
            if (close == std::string_view::npos)
                return std::string("unclosed tag: missing `") + std::string(closer) + "`";
            auto inner = source.substr(inner_start, close - inner_start);
            // The closing "-" is removed so that the expression parser does not see it. In `{%-%}`
            // the single mark was already used for the left side, inner is empty, and the text
            // after the tag is kept as it is.
            trim_next_text = !inner.empty() && inner.back() == '-';
            if (trim_next_text)
                inner.remove_suffix(1);
            // A comment adds no segment, but its "-" marks have taken effect by now like those of
            // other tags.
            if (opener == '{')
                segments.push_back({ Segment::Kind::Expression, inner });
            else if (opener == '%')
                segments.push_back({ Segment::Kind::Block, inner });
            position = close + 2;
        }
        return std::nullopt;
    }

    // ---- Expressions --------------------------------------------------------------------------------------

    class ExpressionParser {
    public:
        // Keeps a view, so the text must stay alive while the parser is in use.
        explicit ExpressionParser(std::string_view text)
            : m_text(text)
        {
        }

        // For text that must be one expression and nothing more. What is left over is an error: `a
        // | upper` reports the unknown filter `upper`, and the condition `a == b` reports `== b`
        // as unexpected.
        std::optional<std::string> parse_whole(Expr& expression)
        {
            if (auto error = parse(expression))
                return error;
            skip_spaces();
            if (m_position < m_text.size()) {
                if (m_text[m_position] == '|')
                    return "unknown filter `" + std::string(trim(m_text.substr(m_position + 1))) + "`";
                return "unexpected `" + std::string(m_text.substr(m_position)) + "` in an expression";
            }
            return std::nullopt;
        }

        // Entry point of the recursion: `not`, parentheses and indexes come back through here, so
        // each of them costs one level. The level is given back on failure too.
        std::optional<std::string> parse(Expr& expression)
        {
            if (m_depth >= max_nesting_depth)
                return too_deep();
            ++m_depth;
            auto error = parse_bounded(expression);
            --m_depth;
            return error;
        }

    private:
        std::optional<std::string> parse_bounded(Expr& expression)
        {
            skip_spaces();
            auto const saved = m_position;
            // Compares a whole word, so `nothing` is a name and not a negation. Any other word is
            // given back by restoring the position, and parse_primary reads it again.
            if (read_identifier() == "not") {
                Expr operand;
                // The operand is parsed with its lookups, so `not a.b` negates the value of a.b,
                // and `not not a` works by recursion.
                if (auto error = parse(operand))
                    return error;
                expression = Expr { Expr::Kind::Not, {}, {}, { std::move(operand) } };
                return std::nullopt;
            }
            m_position = saved;
            if (auto error = parse_primary(expression))
                return error;
            // Lookups may follow any primary, so `(a).b` is accepted as well as `a.b`.
            return parse_postfix(expression);
        }

        void skip_spaces()
        {
            while (m_position < m_text.size() && is_space(m_text[m_position]))
                ++m_position;
        }

        // Returns an empty view and leaves the position unmoved if no identifier starts here. A
        // leading digit counts as none, which lets parse_postfix read the 0 of `a.0` as a number.
        std::string_view read_identifier()
        {
            auto const start = m_position;
            while (m_position < m_text.size()
                && (std::isalnum(static_cast<unsigned char>(m_text[m_position])) || m_text[m_position] == '_'))
                ++m_position;
            if (start < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[start]))) {
                m_position = start;
                return {};
            }
            return m_text.substr(start, m_position - start);
        }

        std::optional<std::string> parse_primary(Expr& expression)
        {
            skip_spaces();
            if (m_position >= m_text.size())
                return "an expression is missing";
            char const first = m_text[m_position];
            if (first == '"' || first == '\'') {
                // The literal runs to the next quote of the same sort. There are no escapes: a
                // backslash is an ordinary character, and a double quote can stand within single
                // quotes.
                auto const close = m_text.find(first, m_position + 1);
                if (close == std::string_view::npos)
                    return std::string("unclosed string literal");
                expression = Expr { Expr::Kind::Literal, {},
                    Value(std::string(m_text.substr(m_position + 1, close - m_position - 1))), {} };
                m_position = close + 1;
                return std::nullopt;
            }
            if (std::isdigit(static_cast<unsigned char>(first)) || first == '-') {
                std::int64_t number = 0;
                auto const* begin = m_text.data() + m_position;
                // from_chars takes the leading "-" itself. A lone "-" and a number beyond 64 bits
                // both set ec and end as the same error.
                auto const result = std::from_chars(begin, m_text.data() + m_text.size(), number);
                if (result.ec != std::errc())
                    return "invalid number in an expression";
                m_position += static_cast<std::size_t>(result.ptr - begin);
                expression = Expr { Expr::Kind::Literal, {}, Value(number), {} };
                return std::nullopt;
            }
            if (first == '(') {
                ++m_position;
                // Parentheses add no node: the inner expression is written straight into the
                // caller's, and lookups after the `)` then apply to it as a whole.
                if (auto error = parse(expression))
                    return error;
                skip_spaces();
                if (m_position >= m_text.size() || m_text[m_position] != ')')
                    return std::string("missing `)` in an expression");
                ++m_position;
                return std::nullopt;
            }
            auto const name = read_identifier();
            if (name.empty())
                return "unexpected `" + std::string(m_text.substr(m_position)) + "` in an expression";
            // These words are literals in either spelling, so a context entry called `true` cannot
            // be reached as a plain name. After a "." they are ordinary member names, since
            // parse_postfix does not test for them.
            if (name == "true" || name == "True")
                expression = Expr { Expr::Kind::Literal, {}, Value(true), {} };
            else if (name == "false" || name == "False")
                expression = Expr { Expr::Kind::Literal, {}, Value(false), {} };
            else if (name == "none" || name == "None")
                expression = Expr { Expr::Kind::Literal, {}, Value(), {} };
            else
                expression = Expr { Expr::Kind::Name, std::string(name), {}, {} };
            return std::nullopt;
        }

        // Each lookup after a value wraps the expression once more, so a long chain nests as deep as parentheses do.
        std::optional<std::string> parse_postfix(Expr& expression)
        {
            // Counting starts at the current nesting and goes up by one per lookup. At the top
            // level m_depth is 1, so 62 lookups are accepted and with the 63rd the depth reaches
            // 64 and is refused.
            for (auto depth = m_depth;; ++depth) {
                if (depth >= max_nesting_depth)
                    return too_deep();
                skip_spaces();
                if (m_position >= m_text.size())
                    return std::nullopt;
                char const next = m_text[m_position];
                if (next == '.') {
                    ++m_position;
                    skip_spaces();
                    auto name = std::string(read_identifier());
                    if (name.empty()) {
                        // `a.0` reads element 0, as in the template language.
                        std::int64_t index = 0;
                        // Reads digits up to the first other character, so `a.0.1` takes element 0
                        // and then, in the next round, element 1 of that.
                        auto const* begin = m_text.data() + m_position;
                        auto const result = std::from_chars(begin, m_text.data() + m_text.size(), index);
                        if (result.ec != std::errc())
                            return std::string("a name is missing after `.`");
                        m_position += static_cast<std::size_t>(result.ptr - begin);
                        Expr literal { Expr::Kind::Literal, {}, Value(index), {} };
                        // The expression so far becomes the first operand of a new one that takes
                        // its place. `a.b[0]` thus ends as an Index whose object is the Attribute
                        // b of the Name a, and evaluation works from the inside out.
                        expression = Expr { Expr::Kind::Index, {}, {}, { std::move(expression), std::move(literal) } };
                        continue;
                    }
                    skip_spaces();
                    // `items` is a method only with "()" after it; plain `a.items` falls through
                    // to an attribute lookup of that name.
                    if (name == "items" && m_text.substr(m_position).starts_with("()")) {
                        m_position += 2;
                        expression = Expr { Expr::Kind::Items, {}, {}, { std::move(expression) } };
                        continue;
                    }
                    // Refuses calls while parsing, before anything is rendered, even in a branch
                    // that would not be taken.
                    if (m_position < m_text.size() && m_text[m_position] == '(')
                        return "unknown method `" + name + "`";
                    expression = Expr { Expr::Kind::Attribute, std::move(name), {}, { std::move(expression) } };
                    continue;
                }
                if (next == '[') {
                    ++m_position;
                    Expr index;
                    // The index is a full expression, so `a[b.c]` works, and it takes part in the
                    // nesting count.
                    if (auto error = parse(index))
                        return error;
                    skip_spaces();
                    if (m_position >= m_text.size() || m_text[m_position] != ']')
                        return std::string("missing `]` in an expression");
                    ++m_position;
                    expression = Expr { Expr::Kind::Index, {}, {}, { std::move(expression), std::move(index) } };
                    continue;
                }
                // Any other character ends the chain without an error. The caller decides whether
                // it fits: a `)`, a `]`, or leftovers that parse_whole refuses.
                return std::nullopt;
            }
        }

        std::string_view m_text;
        std::size_t m_position { 0 };
        // The number of parse calls currently open; parse_postfix continues counting from it.
        std::size_t m_depth { 0 };
    };

    // ---- Blocks -------------------------------------------------------------------------------------------

    std::pair<std::string_view, std::string_view> split_tag(std::string_view tag)
    {
        // Splits " for x in y " into "for" and "x in y". An empty tag gives an empty word, which
        // parse_body reports as an unexpected tag.
        tag = trim(tag);
        std::size_t end = 0;
        // White space alone ends the word, so `if(a)` is one unknown word and not an `if` tag.
        while (end < tag.size() && !is_space(tag[end]))
            ++end;
        return { tag.substr(0, end), trim(tag.substr(end)) };
    }

    class TreeParser {
    public:
        // Keeps a reference, so the segments must outlive the parser.
        explicit TreeParser(std::vector<Segment> const& segments)
            : m_segments(segments)
        {
        }

        // Parses nodes until a block tag whose word is in `stops` (returned through `stop`) or the end.
        std::optional<std::string> parse_body(
            Body& body, std::initializer_list<std::string_view> stops, std::string_view& stop, std::string_view& rest)
        {
            // The index is a member shared with the nested calls: when an inner block returns,
            // this loop goes on behind its closing tag.
            while (m_index < m_segments.size()) {
                auto const& segment = m_segments[m_index++];
                switch (segment.kind) {
                case Segment::Kind::Text:
                    body.push_back(Node { Node::Kind::Text, std::string(segment.content), {}, {}, {}, {}, {} });
                    continue;
                case Segment::Kind::Expression: {
                    Node node { Node::Kind::Output, {}, {}, {}, {}, {}, {} };
                    if (auto error = ExpressionParser(segment.content).parse_whole(node.expression))
                        return error;
                    body.push_back(std::move(node));
                    continue;
                }
                case Segment::Kind::Block:
                    // Leaves just the switch, to handle the block tag below; the other two cases
                    // are done and continue with the next segment.
                    break;
                }
                auto const [word, arguments] = split_tag(segment.content);
                // Stop words come first, so the caller that opened the block gets its own `else`
                // or closing tag. The tag is consumed, and its arguments go back through `rest`,
                // which is how `elif` delivers its condition.
                for (auto const candidate : stops) {
                    if (word == candidate) {
                        stop = word;
                        rest = arguments;
                        return std::nullopt;
                    }
                }
                if (word == "if" || word == "for") {
                    // Counts the open `if` and `for` blocks: 64 may be nested, and the 65th is
                    // refused. An `elif` does not count, since parse_if handles it in a loop.
                    if (m_depth >= max_nesting_depth)
                        return too_deep();
                    ++m_depth;
                    auto error = word == "if" ? parse_if(body, arguments) : parse_for(body, arguments);
                    --m_depth;
                    if (error)
                        return error;
                    continue;
                }
                // Reached by unknown words and by closing or `else` tags that fit no open block.
                return "unexpected tag `" + std::string(word) + "`";
            }
            // The segments ran out while a block was open. The message names the last stop word,
            // so each list of stops must end with the closing tag: `{% if a %}x` reports a missing
            // `endif`. The outermost call passes no stops and ends normally.
            if (stops.size() != 0)
                return "unclosed block: missing `" + std::string(*(stops.end() - 1)) + "`";
            return std::nullopt;
        }

    private:
        std::optional<std::string> parse_if(Body& body, std::string_view condition_text)
        {
            Node node { Node::Kind::If, {}, {}, {}, {}, {}, {} };
            // Each round reads one condition and its body. For `if a`, `elif b`, `else`, two
            // rounds add two branches, and the rest fills else_body.
            while (true) {
                Branch branch;
                if (auto error = ExpressionParser(condition_text).parse_whole(branch.condition))
                    return error;
                std::string_view stop;
                std::string_view rest;
                if (auto error = parse_body(branch.body, { "elif", "else", "endif" }, stop, rest))
                    return error;
                node.branches.push_back(std::move(branch));
                if (stop == "elif") {
                    condition_text = rest;
                    continue;
                }
                if (stop == "else") {
                    // With `endif` as the one stop word, a second `else` or an `elif` after `else`
                    // is an unexpected tag.
                    if (auto error = parse_body(node.else_body, { "endif" }, stop, rest))
                        return error;
                }
                body.push_back(std::move(node));
                return std::nullopt;
            }
        }

        std::optional<std::string> parse_for(Body& body, std::string_view arguments)
        {
            Node node { Node::Kind::For, {}, {}, {}, {}, {}, {} };
            // The first " in " separates names from expression. In "x in items" it is found at 1,
            // so the names are "x" and the expression starts at 1 + 4, with "items".
            auto const in = arguments.find(" in ");
            if (in == std::string_view::npos)
                return std::string("a `for` tag needs `in`");
            auto targets = arguments.substr(0, in);
            while (!targets.empty()) {
                auto const comma = targets.find(',');
                auto const name = trim(targets.substr(0, comma));
                if (name.empty())
                    return std::string("a `for` tag needs a loop name");
                node.names.emplace_back(name);
                if (comma == std::string_view::npos)
                    break;
                targets.remove_prefix(comma + 1);
            }
            // Two names take apart pairs such as those of `items()`; render_for handles exactly
            // one or two.
            if (node.names.empty() || node.names.size() > 2)
                return std::string("a `for` tag takes one or two loop names");
            if (auto error = ExpressionParser(arguments.substr(in + 4)).parse_whole(node.expression))
                return error;
            std::string_view stop;
            std::string_view rest;
            // Loops and conditions share `else`, but a nested block consumes its own, so the one
            // that arrives here belongs to this loop.
            if (auto error = parse_body(node.body, { "else", "endfor" }, stop, rest))
                return error;
            if (stop == "else") {
                if (auto error = parse_body(node.else_body, { "endfor" }, stop, rest))
                    return error;
            }
            body.push_back(std::move(node));
            return std::nullopt;
        }

        std::vector<Segment> const& m_segments;
        // The next segment to read; it moves forward only.
        std::size_t m_index { 0 };
        std::size_t m_depth { 0 };
    };

    // ---- Evaluation ---------------------------------------------------------------------------------------

    class Renderer {
    public:
        explicit Renderer(Value::Map const& context)
            : m_context(context)
        {
        }

        // Appends to the output as it goes, so after an error the output holds partial text, which
        // the caller has to discard.
        std::optional<std::string> render(Body const& body, std::string& output)
        {
            for (auto const& node : body) {
                if (auto error = render(node, output))
                    return error;
            }
            return std::nullopt;
        }

    private:
        std::optional<std::string> render(Node const& node, std::string& output)
        {
            switch (node.kind) {
            case Node::Kind::Text:
                output += node.text;
                return std::nullopt;
            case Node::Kind::Output: {
                Value value;
                if (auto error = evaluate(node.expression, value))
                    return error;
                output += value.to_text();
                return std::nullopt;
            }
            case Node::Kind::If:
                // The first true condition decides. Later ones are not evaluated, so a failing
                // lookup in a later `elif` goes unreported.
                for (auto const& branch : node.branches) {
                    Value condition;
                    if (auto error = evaluate(branch.condition, condition))
                        return error;
                    if (condition.is_true())
                        return render(branch.body, output);
                }
                return render(node.else_body, output);
            case Node::Kind::For:
                return render_for(node, output);
            }
            return std::nullopt;
        }

        std::optional<std::string> render_for(Node const& node, std::string& output)
        {
            // Evaluated before the loop's own names exist, so in `for x in x` the second x is the
            // outer one.
            Value iterable;
            if (auto error = evaluate(node.expression, iterable))
                return error;
            // Lists and maps are brought into one form here so that a single loop serves both. A
            // map yields its keys; its values need `items()`. An undefined value leaves the items
            // empty and leads to the `else` body, while none, numbers, booleans and texts are
            // errors.
            Value::List items;
            if (auto const* list = iterable.if_list()) {
                items = *list;
            } else if (auto const* map = iterable.if_map()) {
                for (auto const& [key, member] : *map)
                    items.emplace_back(key);
            } else if (!iterable.is_undefined()) {
                return "`" + iterable.to_text() + "` is not iterable";
            }
            if (items.empty())
                return render(node.else_body, output);
            for (auto const& item : items) {
                Value::Map frame;
                if (node.names.size() == 1) {
                    frame.emplace_back(node.names[0], item);
                } else {
                    // With two names each item must be a list of exactly two elements, the form
                    // that `items()` produces.
                    auto const* pair = item.if_list();
                    if (!pair || pair->size() != 2)
                        return "cannot unpack `" + item.to_text() + "` into two names";
                    frame.emplace_back(node.names[0], (*pair)[0]);
                    frame.emplace_back(node.names[1], (*pair)[1]);
                }
                // Counts over the whole render and is not reset per loop; outer bodies count too.
                // A loop of 1000 around another of 1000 needs 1,001,000 steps and so fails.
                if (++m_loop_steps > max_loop_steps)
                    return "the template's loops run more than " + std::to_string(max_loop_steps) + " times";
                // The names exist just while the body is rendered. The frame is removed before the
                // error is looked at, so every way out leaves m_frames as it was.
                m_frames.push_back(std::move(frame));
                auto error = render(node.body, output);
                m_frames.pop_back();
                if (error)
                    return error;
                // Tested after each body, so the text can pass the limit by what one body adds
                // before the loop stops. Nested loops test after their own bodies too.
                if (output.size() > max_output_bytes)
                    return "the template renders more than " + std::to_string(max_output_bytes) + " bytes";
            }
            return std::nullopt;
        }

        // Searches the innermost loop first and the context last, so a loop name hides an outer
        // one of the same name until its loop ends. An unknown name is no error here; it becomes
        // undefined.
        Value lookup(std::string const& name) const
        {
            for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame) {
                for (auto const& [key, value] : *frame) {
                    if (key == name)
                        return value;
                }
            }
            for (auto const& [key, value] : m_context) {
                if (key == name)
                    return value;
            }
            return Value::undefined();
        }

        // Writes `result` on success only: each error returns before the assignment. Operands are
        // evaluated into locals first.
        std::optional<std::string> evaluate(Expr const& expression, Value& result) const
        {
            switch (expression.kind) {
            case Expr::Kind::Literal:
                result = expression.literal;
                return std::nullopt;
            case Expr::Kind::Name:
                result = lookup(expression.name);
                return std::nullopt;
            case Expr::Kind::Not: {
                Value operand;
                if (auto error = evaluate(expression.operands[0], operand))
                    return error;
                result = Value(!operand.is_true());
                return std::nullopt;
            }
            case Expr::Kind::Attribute: {
                Value object;
                if (auto error = evaluate(expression.operands[0], object))
                    return error;
                // One missing step is tolerated, the next is not: with an empty map a, `a.b` is
                // undefined and prints as nothing, but `a.b.c` fails here. Attributes of other
                // values, such as numbers, come back undefined from member().
                if (object.is_undefined())
                    return "undefined value has no attribute `" + expression.name + "`";
                result = object.member(expression.name);
                return std::nullopt;
            }
            case Expr::Kind::Index: {
                Value object;
                Value index;
                if (auto error = evaluate(expression.operands[0], object))
                    return error;
                // Evaluated before the object is tested, because the message below prints the
                // index; an error in the index therefore wins over an undefined object.
                if (auto error = evaluate(expression.operands[1], index))
                    return error;
                if (object.is_undefined())
                    return "undefined value has no item `" + index.to_text() + "`";
                // The answer for everything not matched below: an absent key, a position outside
                // the list, or an index that does not suit the object.
                result = Value::undefined();
                if (auto const* key = index.if_string()) {
                    result = object.member(*key);
                } else if (auto const* position = index.if_integer(); position && object.if_list()) {
                    auto const& list = *object.if_list();
                    // Negative positions do not count from the end: `a[-1]` stays undefined. The
                    // sign is tested first because the cast would turn -1 into a huge number.
                    if (*position >= 0 && static_cast<std::size_t>(*position) < list.size())
                        result = list[static_cast<std::size_t>(*position)];
                }
                return std::nullopt;
            }
            case Expr::Kind::Items: {
                Value object;
                if (auto error = evaluate(expression.operands[0], object))
                    return error;
                // Unlike a missing attribute, `items()` on anything but a map is an error, also on
                // an undefined value.
                auto const* map = object.if_map();
                if (!map)
                    return "`" + object.to_text() + "` has no method `items`";
                // Builds one two-element list per member in the map's order: {"a": 1} becomes
                // [["a", 1]], which a `for` with two names takes apart.
                Value::List pairs;
                pairs.reserve(map->size());
                for (auto const& [key, member] : *map)
                    pairs.emplace_back(Value::List { Value(key), member });
                result = Value(std::move(pairs));
                return std::nullopt;
            }
            }
            return std::nullopt;
        }

        // A reference: the context must outlive the renderer.
        Value::Map const& m_context;
        // One frame per loop being rendered, the innermost last.
        std::vector<Value::Map> m_frames;
        std::size_t m_loop_steps { 0 };
    };

} // namespace

Value Value::undefined()
{
    // Built through the private constructor, since the default constructor gives none, which
    // prints as "none" instead of empty text.
    return Value(Storage(Undefined {}));
}

Value::List const* Value::if_list() const
{
    auto const* list = std::get_if<std::shared_ptr<List const>>(&m_storage);
    // The pointer stays valid as long as some Value shares this list; it is null for every other
    // kind of value.
    return list ? list->get() : nullptr;
}

Value::Map const* Value::if_map() const
{
    auto const* map = std::get_if<std::shared_ptr<Map const>>(&m_storage);
    return map ? map->get() : nullptr;
}

Value Value::member(std::string_view key) const
{
    if (auto const* map = if_map()) {
        // Walks the members in order, so the cost grows with the size of the map. The result is a
        // copy, which for a list or map shares the elements.
        for (auto const& [name, value] : *map) {
            if (name == key)
                return value;
        }
    }
    return undefined();
}

bool Value::is_true() const
{
    if (auto const* flag = std::get_if<bool>(&m_storage))
        return *flag;
    if (auto const* number = std::get_if<std::int64_t>(&m_storage))
        return *number != 0;
    // NaN differs from 0.0, so it counts as true.
    if (auto const* number = std::get_if<double>(&m_storage))
        return *number != 0.0;
    if (auto const* text = if_string())
        return !text->empty();
    if (auto const* list = if_list())
        return !list->empty();
    if (auto const* map = if_map())
        return !map->empty();
    // What remains is undefined and none.
    return false;
}

std::string Value::to_text() const
{
    std::string output;
    if (is_undefined())
        return output;
    if (is_none())
        return "none";
    if (auto const* flag = std::get_if<bool>(&m_storage))
        return *flag ? "true" : "false";
    if (auto const* number = std::get_if<std::int64_t>(&m_storage))
        return std::to_string(*number);
    if (auto const* number = std::get_if<double>(&m_storage)) {
        append_float(output, *number);
        return output;
    }
    if (auto const* text = if_string())
        return *text;
    if (auto const* list = if_list()) {
        output += '[';
        for (std::size_t index = 0; index < list->size(); ++index) {
            if (index > 0)
                output += ", ";
            // An undefined element prints as nothing but keeps its place, so the separators still
            // show how many elements there are.
            append_nested(output, (*list)[index]);
        }
        output += ']';
        return output;
    }
    // Every other alternative has returned by now, so the pointer cannot be null. A new kind added
    // to Storage needs its own branch above this line.
    auto const& map = *if_map();
    output += '{';
    for (std::size_t index = 0; index < map.size(); ++index) {
        if (index > 0)
            output += ", ";
        append_quoted(output, map[index].first);
        output += ": ";
        append_nested(output, map[index].second);
    }
    output += '}';
    return output;
}

Rendered render(std::string_view source, Value::Map const& context)
{
    std::vector<Segment> segments;
    if (auto error = split_segments(source, segments))
        return { {}, std::move(error) };
    Body body;
    std::string_view stop;
    std::string_view rest;
    // Without stop words parse_body runs to the end of the segments, and `stop` and `rest` stay
    // empty.
    if (auto error = TreeParser(segments).parse_body(body, {}, stop, rest))
        return { {}, std::move(error) };
    Rendered rendered;
    // The source size is a first guess to save reallocations; the text may grow beyond it.
    rendered.text.reserve(source.size());
    // On failure a new result with empty text is returned, so the part rendered up to then does
    // not reach the caller.
    if (auto error = Renderer(context).render(body, rendered.text))
        return { {}, std::move(error) };
    return rendered;
}

} // namespace platform::template_engine

/*
 * Reads the text of a resource into messages and terms, with an error for each stretch that does
 * not parse. One Parser walks the text with m_position: parse takes entry after entry,
 * parse_pattern collects raw pieces and dedent turns them into a pattern, while placeables,
 * variants and call arguments recurse into the expression and pattern methods. A method that fails
 * has recorded its reason through fail, and the failure travels up to parse. There the parser
 * rewinds to the start of the entry, skips the junk and goes on, so one bad entry does not cost
 * the others.
 */
#include <platform/base/text/hex.hpp>
#include <platform/fluent/resource.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The FTL grammar, read by recursive descent. Every parse function returns an empty optional (or false) after
// recording the first error of the entry; the entry loop then turns the entry into junk and resumes at the next line
// that can start an entry.

namespace platform::fluent {

namespace {

    // Deeper nesting of placeables, selectors and call arguments than any real message needs; the limit keeps junk such
    // as a long run of "{" from exhausting the stack.
    constexpr std::size_t max_nesting_depth = 64;

    bool is_alpha(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_identifier_char(char c)
    {
        return is_alpha(c) || is_digit(c) || c == '_' || c == '-';
    }
    // Asked for the first character of a line, so an indented line does not end a stretch of junk.
    bool can_start_entry(char c)
    {
        return is_alpha(c) || c == '#' || c == '-';
    }

    // Encodes one code point. Surrogates and numbers above 0x10FFFF, which an escape can spell,
    // become U+FFFD, so the bytes added are valid UTF-8. U+20AC takes the three-byte branch and
    // gives E2 82 AC: 2 from the top bits, then 2 and 2C from the next two groups of six.
    void append_utf8(std::string& out, std::uint32_t code_point)
    {
        bool const is_surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
        if (is_surrogate || code_point > 0x10FFFF)
            code_point = 0xFFFD;
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    }

    // Drops the carriage return of each CR LF pair, so the parser has one kind of line end; a lone
    // carriage return stays as text. Error positions refer to this text, and the columns still fit
    // the source because a dropped character stands at the end of its line.
    std::string normalize_line_ends(std::string_view source)
    {
        std::string text;
        text.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
                continue;
            text += source[i];
        }
        return text;
    }

    // A pattern piece before dedenting: the indentation of block lines is only known once the whole pattern is read.
    struct RawElement {
        enum class Kind {
            Text,
            Indent,
            Placeable,
        };
        Kind kind = Kind::Text;
        std::string text;
        // line_ends and indent are set for Indent pieces: the line ends crossed to reach the line,
        // blank lines included, and the spaces before its first character.
        std::size_t line_ends = 0;
        std::size_t indent = 0;
        std::unique_ptr<Expression> placeable;
    };

    // Reads one source once. Methods leave m_position behind what they have read; after a failure
    // the position has no meaning, since skip_junk rewinds it.
    class Parser {
    public:
        explicit Parser(std::string source)
            : m_source(std::move(source))
        {
        }

        ParsedResource parse()
        {
            ParsedResource parsed;
            while (!at_end()) {
                if (skip_blank_line())
                    continue;
                auto const entry_start = m_position;
                // Each round moves forward, because a failed entry loses at least its first line
                // to skip_junk; that ends the loop. A failed parse_entry has added nothing to the
                // resource.
                if (!parse_entry(parsed.resource)) {
                    record_error(parsed);
                    skip_junk(entry_start);
                }
            }
            return parsed;
        }

    private:
        bool at_end() const { return m_position >= m_source.size(); }
        char peek(std::size_t offset = 0) const
        {
            // Past the end this gives a zero character, so loops that run while a certain
            // character is there stop unaided. Loops that run until a character appears must ask
            // at_end as well.
            return m_position + offset < m_source.size() ? m_source[m_position + offset] : '\0';
        }
        bool at_line_end() const { return at_end() || peek() == '\n'; }

        // Keeps the first error of an entry and ignores those that callers add on the way up. It
        // notes the current position, so a caller that wants another place sets m_position first.
        // The constant false allows return fail(...) in methods that return bool.
        bool fail(std::string message)
        {
            if (!m_error)
                m_error = std::make_pair(m_position, std::move(message));
            return false;
        }

        void record_error(ParsedResource& parsed)
        {
            auto const [position, message] = m_error.value_or(std::make_pair(m_position, std::string("syntax error")));
            m_error.reset();
            m_depth = 0;
            // Searches from the character before the position, so that an error at a line end
            // belongs to the line it ends. Columns count bytes from 1: with a on the first line
            // and bc on the second, an error at c has position 3, the line end before it is at 1,
            // and the column is 2.
            auto const line_start = m_source.rfind('\n', position == 0 ? 0 : position - 1);
            ParseError error;
            error.line = line_at(position);
            error.column = line_start == std::string::npos || position == 0 ? position + 1 : position - line_start;
            error.message = message;
            parsed.errors.push_back(std::move(error));
        }

        // Junk runs from the start of the failed entry to the next line that can start an entry.
        void skip_junk(std::size_t entry_start)
        {
            // The failed entry may have read past the start of a good one. In a = { followed by
            // the line b = x, the placeable takes b for a reference and fails behind it; from the
            // start of a, the search stops at b and that message is still read.
            m_position = entry_start;
            while (!at_end()) {
                auto const line_end = m_source.find('\n', m_position);
                if (line_end == std::string::npos) {
                    m_position = m_source.size();
                    return;
                }
                m_position = line_end + 1;
                if (!at_end() && can_start_entry(peek()))
                    return;
            }
        }

        // Consumes a line that is empty or holds spaces alone, its line end included, and leaves
        // other lines untouched. Trailing spaces without a line end count as blank too; min keeps
        // the position from passing the end.
        bool skip_blank_line()
        {
            std::size_t cursor = m_position;
            while (cursor < m_source.size() && m_source[cursor] == ' ')
                ++cursor;
            if (cursor < m_source.size() && m_source[cursor] != '\n')
                return false;
            m_position = std::min(cursor + 1, m_source.size());
            return true;
        }

        void skip_blank_inline()
        {
            while (peek() == ' ')
                ++m_position;
        }

        void skip_blank()
        {
            while (peek() == ' ' || peek() == '\n')
                ++m_position;
        }

        bool expect(char c, std::string_view what)
        {
            if (peek() != c)
                return fail("expected " + std::string(what));
            ++m_position;
            return true;
        }

        // Parses into a scratch resource, so that an entry followed by junk on its own line is not kept.
        bool parse_entry(Resource& resource)
        {
            char const c = peek();
            bool parsed = false;
            Resource entry;
            if (c == '#')
                parsed = parse_comment();
            else if (c == '-')
                parsed = parse_term(entry);
            else if (is_alpha(c))
                parsed = parse_message(entry);
            else
                return fail("expected a message, a term or a comment");
            if (!parsed)
                return false;
            // Entry methods stop before the line end, so anything else here is left-over text.
            // parse_pattern also stops at a stray }, which gets a message of its own.
            if (!at_line_end()) {
                if (peek() == '}')
                    return fail("unbalanced closing brace `}`");
                return fail("expected the end of the line");
            }
            if (!at_end())
                ++m_position;
            for (auto& message : entry.messages)
                resource.messages.push_back(std::move(message));
            for (auto& term : entry.terms)
                resource.terms.push_back(std::move(term));
            return true;
        }

        // Accepts one to three signs and drops the text. A fourth sign fails the space check,
        // since it stands where the space should be.
        bool parse_comment()
        {
            std::size_t level = 0;
            while (peek() == '#' && level < 3) {
                ++m_position;
                ++level;
            }
            if (at_line_end())
                return true;
            if (peek() != ' ')
                return fail("expected a space after the comment sign");
            auto const line_end = m_source.find('\n', m_position);
            m_position = line_end == std::string::npos ? m_source.size() : line_end;
            return true;
        }

        std::optional<std::string> parse_identifier()
        {
            if (!is_alpha(peek())) {
                fail("expected an identifier");
                return std::nullopt;
            }
            auto const start = m_position;
            while (is_identifier_char(peek()))
                ++m_position;
            return m_source.substr(start, m_position - start);
        }

        bool parse_message(Resource& resource)
        {
            Message message;
            message.line = current_line();
            auto id = parse_identifier();
            if (!id)
                return false;
            message.id = std::move(*id);
            skip_blank_inline();
            if (!expect('=', "`=` after the message id `" + message.id + "`"))
                return false;
            skip_blank_inline();
            auto value = parse_pattern();
            if (!value)
                return false;
            // An empty pattern is no value: the message may still be carried by its attributes,
            // and the check after them rejects one that has neither.
            if (!value->elements.empty())
                message.value = std::move(*value);
            if (!parse_attributes(message.attributes))
                return false;
            if (!message.value && message.attributes.empty())
                return fail("expected a value or an attribute for the message `" + message.id + "`");
            resource.messages.push_back(std::move(message));
            return true;
        }

        bool parse_term(Resource& resource)
        {
            Term term;
            term.line = current_line();
            ++m_position;
            auto id = parse_identifier();
            if (!id)
                return false;
            term.id = std::move(*id);
            skip_blank_inline();
            if (!expect('=', "`=` after the term id `-" + term.id + "`"))
                return false;
            skip_blank_inline();
            auto value = parse_pattern();
            if (!value)
                return false;
            // Unlike a message, a term needs a value even when attributes follow; the resolver
            // uses it without a check.
            if (value->elements.empty())
                return fail("expected a value for the term `-" + term.id + "`");
            term.value = std::move(*value);
            if (!parse_attributes(term.attributes))
                return false;
            resource.terms.push_back(std::move(term));
            return true;
        }

        std::size_t current_line() { return line_at(m_position); }

        // Entries are read front to back, so the line count carries on from the previous question.
        std::size_t line_at(std::size_t position)
        {
            // After an error the parser may go on from a line before the one the error was on, so
            // the count has to start over. Going forward, each line end is counted once.
            if (position < m_counted_position) {
                m_counted_position = 0;
                m_counted_lines = 1;
            }
            m_counted_lines += static_cast<std::size_t>(
                std::count(m_source.begin() + static_cast<std::ptrdiff_t>(m_counted_position),
                    m_source.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
            m_counted_position = position;
            return m_counted_lines;
        }

        bool parse_attributes(std::vector<Attribute>& attributes)
        {
            while (true) {
                auto const saved = m_position;
                if (peek() != '\n')
                    return true;
                skip_blank();
                if (peek() != '.') {
                    // No attribute follows, so the position returns to the line end: parse_entry
                    // needs to see it to accept the entry.
                    m_position = saved;
                    return true;
                }
                ++m_position;
                Attribute attribute;
                auto id = parse_identifier();
                if (!id)
                    return false;
                attribute.id = std::move(*id);
                skip_blank_inline();
                if (!expect('=', "`=` after the attribute `." + attribute.id + "`"))
                    return false;
                skip_blank_inline();
                auto value = parse_pattern();
                if (!value)
                    return false;
                if (value->elements.empty())
                    return fail("expected a value for the attribute `." + attribute.id + "`");
                attribute.value = std::move(*value);
                attributes.push_back(std::move(attribute));
            }
        }

        // Reads the pattern that starts here, through its indented continuation lines. Returns an empty pattern when
        // there is none (the caller decides whether that is allowed) and leaves the position before the line end that
        // ends it.
        std::optional<Pattern> parse_pattern()
        {
            std::vector<RawElement> raw;
            // The smallest indentation among the continuation lines. The first line does not take
            // part, since its blanks were skipped before the pattern began.
            std::optional<std::size_t> common_indent;
            while (!at_end()) {
                char const c = peek();
                if (c == '{') {
                    auto expression = parse_placeable();
                    if (!expression)
                        return std::nullopt;
                    RawElement element;
                    element.kind = RawElement::Kind::Placeable;
                    element.placeable = std::make_unique<Expression>(std::move(*expression));
                    raw.push_back(std::move(element));
                    continue;
                }
                // Ends the value of a last variant in front of the } of its select. At the top
                // level parse_entry reports the brace.
                if (c == '}')
                    break;
                if (c == '\n') {
                    auto continuation = read_continuation();
                    if (!continuation)
                        break;
                    common_indent = std::min(common_indent.value_or(continuation->indent), continuation->indent);
                    raw.push_back(std::move(*continuation));
                    continue;
                }
                auto const start = m_position;
                // Takes plain text up to the next character with a meaning. at_end is needed
                // because the zero character from peek matches none of the three.
                while (!at_end() && peek() != '{' && peek() != '}' && peek() != '\n')
                    ++m_position;
                RawElement element;
                element.text = m_source.substr(start, m_position - start);
                raw.push_back(std::move(element));
            }
            return dedent(std::move(raw), common_indent.value_or(0));
        }

        // At a line end inside a pattern: the pattern goes on when, after blank lines, an indented line follows whose
        // first character can continue it; "[", "*", "." and "}" start variants, attributes and the end of a placeable.
        std::optional<RawElement> read_continuation()
        {
            std::size_t cursor = m_position;
            std::size_t line_ends = 0;
            std::size_t indent = 0;
            while (cursor < m_source.size()) {
                if (m_source[cursor] == '\n') {
                    ++line_ends;
                    ++cursor;
                    continue;
                }
                auto const line_start = cursor;
                while (cursor < m_source.size() && m_source[cursor] == ' ')
                    ++cursor;
                // A line of spaces is blank: its indentation is forgotten and the loop goes round
                // to count its line end.
                if (cursor < m_source.size() && m_source[cursor] == '\n')
                    continue;
                indent = cursor - line_start;
                break;
            }
            // A line that starts in the first column ends the pattern, as does the end of the
            // source. m_position has not moved yet, so the caller still stands at the line end.
            if (cursor >= m_source.size() || indent == 0)
                return std::nullopt;
            char const next = m_source[cursor];
            if (next == '[' || next == '*' || next == '.' || next == '}')
                return std::nullopt;
            m_position = cursor;
            RawElement element;
            element.kind = RawElement::Kind::Indent;
            element.line_ends = line_ends;
            element.indent = indent;
            return element;
        }

        // Joins the raw pieces into the final pattern. Take x indented by 2 on the line below the
        // =, then a blank line, then y indented by 4: the common indent is 2 and the text becomes
        // x, two line ends, two spaces, y.
        static Pattern dedent(std::vector<RawElement> raw, std::size_t common_indent)
        {
            Pattern pattern;
            auto append_text = [&](std::string text) {
                if (text.empty())
                    return;
                // Neighbouring texts merge, so a pattern without placeables has a single element;
                // Bundle::format_pattern looks for that shape.
                if (!pattern.elements.empty() && !pattern.elements.back().placeable) {
                    pattern.elements.back().text += text;
                    return;
                }
                PatternElement element;
                element.text = std::move(text);
                pattern.elements.push_back(std::move(element));
            };
            for (std::size_t i = 0; i < raw.size(); ++i) {
                auto& element = raw[i];
                switch (element.kind) {
                case RawElement::Kind::Text:
                    append_text(std::move(element.text));
                    break;
                case RawElement::Kind::Indent: {
                    // A pattern that starts on the line below its "=" does not start with a line end.
                    std::string text(i == 0 ? 0 : element.line_ends, '\n');
                    // Cannot wrap around, since common_indent is the minimum over these same
                    // indents.
                    text.append(element.indent - common_indent, ' ');
                    append_text(std::move(text));
                    break;
                }
                case RawElement::Kind::Placeable: {
                    PatternElement placeable;
                    placeable.placeable = std::move(element.placeable);
                    pattern.elements.push_back(std::move(placeable));
                    break;
                }
                }
            }
            // Blanks and line ends at the end of a pattern do not count. A last text of blanks
            // alone, as after a placeable, is removed.
            if (!pattern.elements.empty() && !pattern.elements.back().placeable) {
                auto& text = pattern.elements.back().text;
                auto const last = text.find_last_not_of(" \n");
                text.erase(last == std::string::npos ? 0 : last + 1);
                if (text.empty())
                    pattern.elements.pop_back();
            }
            return pattern;
        }

        // At "{": the expression of the placeable, a select expression included, through its "}".
        std::optional<Expression> parse_placeable()
        {
            // The depth is shared with call arguments, so the limit holds for the two mixed. It
            // falls again on failure as well as on success.
            if (m_depth >= max_nesting_depth) {
                fail("placeables are nested too deeply");
                return std::nullopt;
            }
            ++m_depth;
            auto expression = parse_placeable_body();
            --m_depth;
            return expression;
        }

        std::optional<Expression> parse_placeable_body()
        {
            ++m_position;
            skip_blank();
            auto expression = parse_inline_expression();
            if (!expression)
                return std::nullopt;
            // Kept for the error below: a missing } is reported right after the expression and not
            // on the line where skip_blank ended up.
            auto const after_expression = m_position;
            skip_blank();
            if (peek() == '-' && peek(1) == '>') {
                if (!check_selector(*expression))
                    return std::nullopt;
                m_position += 2;
                skip_blank_inline();
                Expression select;
                select.kind = ExpressionKind::Select;
                // The selector becomes the one positional argument, where Resolver::resolve_select
                // looks for it.
                select.positional_arguments.push_back(std::move(*expression));
                if (!parse_variants(select))
                    return std::nullopt;
                skip_blank();
                if (!expect('}', "`}` after the variants"))
                    return std::nullopt;
                return select;
            }
            // Checked once -> is ruled out, because the attribute of a term is allowed as a
            // selector and nowhere else. A nested placeable gets the same check when its own body
            // is parsed.
            if (expression->kind == ExpressionKind::TermReference && expression->attribute) {
                fail("term attributes can only be used as selectors");
                return std::nullopt;
            }
            if (peek() != '}') {
                m_position = after_expression;
                fail("expected `}` to close the placeable");
                return std::nullopt;
            }
            ++m_position;
            return expression;
        }

        bool check_selector(Expression const& selector)
        {
            if (selector.kind == ExpressionKind::MessageReference)
                return fail("messages cannot be used as selectors");
            if (selector.kind == ExpressionKind::TermReference && !selector.attribute)
                return fail("terms cannot be used as selectors, only their attributes");
            return true;
        }

        // Reads variants until something else follows, then steps back to before the blanks. On
        // success the select has at least one variant and a default_variant that indexes one of
        // them; the resolver uses both without a check.
        bool parse_variants(Expression& select)
        {
            bool has_default = false;
            while (true) {
                auto const saved = m_position;
                skip_blank();
                bool const is_default = peek() == '*';
                if (is_default)
                    ++m_position;
                if (peek() != '[') {
                    if (is_default)
                        return fail("expected `[` after `*`");
                    m_position = saved;
                    break;
                }
                ++m_position;
                skip_blank();
                Variant variant;
                // Identifiers begin with a letter, so a digit or a minus sign announces a number.
                // The key keeps its source text, and the resolver turns it into a value when it
                // compares.
                if (is_digit(peek()) || peek() == '-') {
                    auto number = parse_number_literal();
                    if (!number)
                        return false;
                    variant.key = std::move(*number);
                    variant.key_kind = VariantKeyKind::Number;
                } else {
                    auto key = parse_identifier();
                    if (!key)
                        return fail("expected a variant key");
                    variant.key = std::move(*key);
                }
                skip_blank();
                if (!expect(']', "`]` after the variant key"))
                    return false;
                skip_blank_inline();
                // The value may itself span lines; read_continuation ends it at a line that starts
                // with [ or *, so the next variant is not swallowed.
                auto value = parse_pattern();
                if (!value)
                    return false;
                if (value->elements.empty())
                    return fail("expected a value for the variant `[" + variant.key + "]`");
                variant.value = std::move(*value);
                if (is_default) {
                    if (has_default)
                        return fail("only one default variant is allowed");
                    has_default = true;
                    // The size before push_back is the index this variant is about to get: 2 for
                    // the third one.
                    select.default_variant = select.variants.size();
                }
                select.variants.push_back(std::move(variant));
            }
            if (select.variants.empty())
                return fail("expected at least one variant after `->`");
            if (!has_default)
                return fail("expected a default variant marked with `*`");
            return true;
        }

        // Decides by the first character, with one more for a minus sign: -1 is a number, -brand a
        // term. A bare name is a function if an argument list follows and a message reference if
        // not.
        std::optional<Expression> parse_inline_expression()
        {
            char const c = peek();
            Expression expression;
            if (c == '"') {
                auto text = parse_string_literal();
                if (!text)
                    return std::nullopt;
                expression.kind = ExpressionKind::StringLiteral;
                expression.text = std::move(*text);
                return expression;
            }
            if (is_digit(c) || (c == '-' && is_digit(peek(1)))) {
                auto number = parse_number_literal();
                if (!number)
                    return std::nullopt;
                expression.kind = ExpressionKind::NumberLiteral;
                expression.text = std::move(*number);
                return expression;
            }
            if (c == '$') {
                ++m_position;
                auto id = parse_identifier();
                if (!id)
                    return std::nullopt;
                expression.kind = ExpressionKind::VariableReference;
                expression.text = std::move(*id);
                return expression;
            }
            if (c == '{') {
                // Goes through parse_placeable and not its body, so that a run of { is counted
                // against the nesting limit.
                auto inner = parse_placeable();
                if (!inner)
                    return std::nullopt;
                expression.kind = ExpressionKind::Placeable;
                expression.positional_arguments.push_back(std::move(*inner));
                return expression;
            }
            if (c == '-') {
                ++m_position;
                auto id = parse_identifier();
                if (!id)
                    return std::nullopt;
                expression.kind = ExpressionKind::TermReference;
                expression.text = std::move(*id);
                if (!parse_attribute_accessor(expression))
                    return std::nullopt;
                if (at_call_arguments() && !parse_call_arguments(expression))
                    return std::nullopt;
                return expression;
            }
            if (is_alpha(c)) {
                auto id = parse_identifier();
                if (!id)
                    return std::nullopt;
                expression.text = std::move(*id);
                if (at_call_arguments()) {
                    expression.kind = ExpressionKind::FunctionReference;
                    if (!parse_call_arguments(expression))
                        return std::nullopt;
                    return expression;
                }
                expression.kind = ExpressionKind::MessageReference;
                if (!parse_attribute_accessor(expression))
                    return std::nullopt;
                return expression;
            }
            fail("expected an expression");
            return std::nullopt;
        }

        bool parse_attribute_accessor(Expression& expression)
        {
            if (peek() != '.')
                return true;
            ++m_position;
            auto attribute = parse_identifier();
            if (!attribute)
                return false;
            expression.attribute = std::move(*attribute);
            return true;
        }

        // An argument list may follow after blanks, even on the next line. Without one the blanks
        // are given back, so that parse_placeable_body can note the position right behind the
        // expression.
        bool at_call_arguments()
        {
            auto const saved = m_position;
            skip_blank();
            bool const found = peek() == '(';
            if (!found)
                m_position = saved;
            return found;
        }

        bool parse_call_arguments(Expression& call)
        {
            // Calls can nest without braces, as in F(G(H())), so they count against the same limit
            // as placeables.
            if (m_depth >= max_nesting_depth)
                return fail("call arguments are nested too deeply");
            ++m_depth;
            bool const parsed = parse_argument_list(call);
            --m_depth;
            return parsed;
        }

        bool parse_argument_list(Expression& call)
        {
            ++m_position;
            skip_blank();
            // An empty list does not enter the loop, and a comma before the closing ) leads back
            // to this test, so both are accepted. At the end of the source parse_inline_expression
            // fails, which ends the loop.
            while (peek() != ')') {
                auto argument = parse_inline_expression();
                if (!argument)
                    return false;
                skip_blank();
                // A name looks like a message reference until the : shows that an argument was
                // named, so it is parsed first and checked in parse_named_argument.
                if (peek() == ':') {
                    if (!parse_named_argument(call, std::move(*argument)))
                        return false;
                } else {
                    if (!call.named_arguments.empty())
                        return fail("positional arguments must come before named arguments");
                    call.positional_arguments.push_back(std::move(*argument));
                }
                skip_blank();
                if (peek() == ',') {
                    ++m_position;
                    skip_blank();
                    continue;
                }
                if (peek() != ')')
                    return fail("expected `,` or `)` in the argument list");
            }
            ++m_position;
            return true;
        }

        bool parse_named_argument(Expression& call, Expression name)
        {
            if (name.kind != ExpressionKind::MessageReference || name.attribute)
                return fail("expected an argument name before `:`");
            ++m_position;
            skip_blank();
            auto value = parse_inline_expression();
            if (!value)
                return false;
            // Resolver::resolve_term depends on this: it converts number literals and takes the
            // text of any other value as it is.
            if (value->kind != ExpressionKind::StringLiteral && value->kind != ExpressionKind::NumberLiteral)
                return fail("the value of the named argument `" + name.text + "` must be a string or number literal");
            bool const repeated = std::any_of(call.named_arguments.begin(), call.named_arguments.end(),
                [&](NamedArgument const& argument) { return argument.name == name.text; });
            if (repeated)
                return fail("the named argument `" + name.text + "` is given twice");
            call.named_arguments.push_back(NamedArgument { std::move(name.text), value->kind, std::move(value->text) });
            return true;
        }

        // Returns the text between the quotes with its escapes replaced. Braces mean nothing in
        // here, so {"{"} puts a brace into a pattern. The literal must end on its line.
        std::optional<std::string> parse_string_literal()
        {
            ++m_position;
            std::string text;
            while (true) {
                if (at_line_end()) {
                    fail("unterminated string literal");
                    return std::nullopt;
                }
                char const c = peek();
                ++m_position;
                if (c == '"')
                    return text;
                if (c != '\\') {
                    text += c;
                    continue;
                }
                char const escaped = peek();
                if (escaped == '\\' || escaped == '"') {
                    text += escaped;
                    ++m_position;
                    continue;
                }
                if (escaped != 'u' && escaped != 'U') {
                    fail("unknown escape sequence in a string literal");
                    return std::nullopt;
                }
                ++m_position;
                std::size_t const digit_count = escaped == 'u' ? 4 : 6;
                std::uint32_t code_point = 0;
                for (std::size_t i = 0; i < digit_count; ++i) {
                    int const digit = platform::base::text::hex_digit_value(peek());
                    if (digit < 0) {
                        fail("expected " + std::to_string(digit_count) + " hexadecimal digits after `\\"
                            + std::string(1, escaped) + "`");
                        return std::nullopt;
                    }
                    code_point = code_point * 16 + static_cast<std::uint32_t>(digit);
                    ++m_position;
                }
                append_utf8(text, code_point);
            }
        }

        // Returns the digits as written, not a value, because the count of fraction digits matters
        // later: 1.0 and 1 can fall into different plural categories. A point without a digit
        // after it, as in 1., is an error.
        std::optional<std::string> parse_number_literal()
        {
            auto const start = m_position;
            if (peek() == '-')
                ++m_position;
            if (!is_digit(peek())) {
                fail("expected a digit");
                return std::nullopt;
            }
            while (is_digit(peek()))
                ++m_position;
            if (peek() == '.') {
                ++m_position;
                if (!is_digit(peek())) {
                    fail("expected a digit after the decimal point");
                    return std::nullopt;
                }
                while (is_digit(peek()))
                    ++m_position;
            }
            return m_source.substr(start, m_position - start);
        }

        std::string m_source;
        std::size_t m_position = 0;
        std::size_t m_depth = 0;
        // m_counted_lines is 1 plus the line ends before m_counted_position; the two change
        // together in line_at.
        std::size_t m_counted_position = 0;
        std::size_t m_counted_lines = 1;
        // Position and text of the first failure in the current entry; record_error empties it for
        // the next.
        std::optional<std::pair<std::size_t, std::string>> m_error;
    };

} // namespace

// Reads as much of the source as it can; entries that fail are missing from the resource and show
// up in errors instead. The parser works on its own normalised copy.
ParsedResource parse_resource(std::string_view source)
{
    return Parser(normalize_line_ends(source)).parse();
}

} // namespace platform::fluent

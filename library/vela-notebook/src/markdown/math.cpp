#include "markdown/math.hpp"

#include <platform/base/text/html_escape.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace vela_notebook::markdown {

namespace {

    using platform::base::text::escape_html;

    // Deeper than any formula written by hand; the parser recurses once per level, so hostile text such as thousands
    // of opening braces fails here instead of exhausting the stack.
    constexpr std::size_t max_formula_depth = 100;

    struct Symbol {
        std::string_view command;
        std::string_view text;
    };

    // Letters and letter-like symbols, written as identifiers.
    constexpr std::array identifiers {
        Symbol { "alpha", "α" },
        Symbol { "beta", "β" },
        Symbol { "gamma", "γ" },
        Symbol { "delta", "δ" },
        Symbol { "epsilon", "ϵ" },
        Symbol { "varepsilon", "ε" },
        Symbol { "zeta", "ζ" },
        Symbol { "eta", "η" },
        Symbol { "theta", "θ" },
        Symbol { "vartheta", "ϑ" },
        Symbol { "iota", "ι" },
        Symbol { "kappa", "κ" },
        Symbol { "lambda", "λ" },
        Symbol { "mu", "μ" },
        Symbol { "nu", "ν" },
        Symbol { "xi", "ξ" },
        Symbol { "omicron", "ο" },
        Symbol { "pi", "π" },
        Symbol { "varpi", "ϖ" },
        Symbol { "rho", "ρ" },
        Symbol { "varrho", "ϱ" },
        Symbol { "sigma", "σ" },
        Symbol { "varsigma", "ς" },
        Symbol { "tau", "τ" },
        Symbol { "upsilon", "υ" },
        Symbol { "phi", "ϕ" },
        Symbol { "varphi", "φ" },
        Symbol { "chi", "χ" },
        Symbol { "psi", "ψ" },
        Symbol { "omega", "ω" },
        Symbol { "Gamma", "Γ" },
        Symbol { "Delta", "Δ" },
        Symbol { "Theta", "Θ" },
        Symbol { "Lambda", "Λ" },
        Symbol { "Xi", "Ξ" },
        Symbol { "Pi", "Π" },
        Symbol { "Sigma", "Σ" },
        Symbol { "Upsilon", "Υ" },
        Symbol { "Phi", "Φ" },
        Symbol { "Psi", "Ψ" },
        Symbol { "Omega", "Ω" },
        Symbol { "infty", "∞" },
        Symbol { "partial", "∂" },
        Symbol { "nabla", "∇" },
        Symbol { "emptyset", "∅" },
        Symbol { "varnothing", "∅" },
        Symbol { "hbar", "ℏ" },
        Symbol { "ell", "ℓ" },
        Symbol { "Re", "ℜ" },
        Symbol { "Im", "ℑ" },
        Symbol { "aleph", "ℵ" },
        Symbol { "imath", "ı" },
        Symbol { "jmath", "ȷ" },
        Symbol { "wp", "℘" },
    };

    // Operators, relations, arrows and punctuation, written as operators.
    constexpr std::array operators {
        Symbol { "times", "×" },
        Symbol { "cdot", "⋅" },
        Symbol { "pm", "±" },
        Symbol { "mp", "∓" },
        Symbol { "div", "÷" },
        Symbol { "ast", "∗" },
        Symbol { "star", "⋆" },
        Symbol { "circ", "∘" },
        Symbol { "bullet", "∙" },
        Symbol { "oplus", "⊕" },
        Symbol { "ominus", "⊖" },
        Symbol { "otimes", "⊗" },
        Symbol { "odot", "⊙" },
        Symbol { "cup", "∪" },
        Symbol { "cap", "∩" },
        Symbol { "setminus", "∖" },
        Symbol { "wedge", "∧" },
        Symbol { "land", "∧" },
        Symbol { "vee", "∨" },
        Symbol { "lor", "∨" },
        Symbol { "neg", "¬" },
        Symbol { "lnot", "¬" },
        Symbol { "leq", "≤" },
        Symbol { "le", "≤" },
        Symbol { "geq", "≥" },
        Symbol { "ge", "≥" },
        Symbol { "neq", "≠" },
        Symbol { "ne", "≠" },
        Symbol { "ll", "≪" },
        Symbol { "gg", "≫" },
        Symbol { "approx", "≈" },
        Symbol { "equiv", "≡" },
        Symbol { "sim", "∼" },
        Symbol { "simeq", "≃" },
        Symbol { "cong", "≅" },
        Symbol { "propto", "∝" },
        Symbol { "in", "∈" },
        Symbol { "notin", "∉" },
        Symbol { "ni", "∋" },
        Symbol { "subset", "⊂" },
        Symbol { "subseteq", "⊆" },
        Symbol { "supset", "⊃" },
        Symbol { "supseteq", "⊇" },
        Symbol { "perp", "⊥" },
        Symbol { "parallel", "∥" },
        Symbol { "mid", "∣" },
        Symbol { "forall", "∀" },
        Symbol { "exists", "∃" },
        Symbol { "nexists", "∄" },
        Symbol { "to", "→" },
        Symbol { "rightarrow", "→" },
        Symbol { "leftarrow", "←" },
        Symbol { "gets", "←" },
        Symbol { "leftrightarrow", "↔" },
        Symbol { "Rightarrow", "⇒" },
        Symbol { "Leftarrow", "⇐" },
        Symbol { "Leftrightarrow", "⇔" },
        Symbol { "implies", "⟹" },
        Symbol { "iff", "⟺" },
        Symbol { "mapsto", "↦" },
        Symbol { "uparrow", "↑" },
        Symbol { "downarrow", "↓" },
        Symbol { "longrightarrow", "⟶" },
        Symbol { "longleftarrow", "⟵" },
        Symbol { "ldots", "…" },
        Symbol { "dots", "…" },
        Symbol { "cdots", "⋯" },
        Symbol { "vdots", "⋮" },
        Symbol { "ddots", "⋱" },
        Symbol { "angle", "∠" },
        Symbol { "triangle", "△" },
        Symbol { "prime", "′" },
        Symbol { "langle", "⟨" },
        Symbol { "rangle", "⟩" },
        Symbol { "lfloor", "⌊" },
        Symbol { "rfloor", "⌋" },
        Symbol { "lceil", "⌈" },
        Symbol { "rceil", "⌉" },
        Symbol { "vert", "|" },
        Symbol { "Vert", "‖" },
        Symbol { "|", "‖" },
        Symbol { "{", "{" },
        Symbol { "}", "}" },
        Symbol { "lbrace", "{" },
        Symbol { "rbrace", "}" },
        Symbol { "#", "#" },
        Symbol { "%", "%" },
        Symbol { "&", "&" },
        Symbol { "$", "$" },
        Symbol { "_", "_" },
        Symbol { "colon", ":" },
        Symbol { "therefore", "∴" },
        Symbol { "because", "∵" },
    };

    // Operators whose limits go under and over them in block formulas.
    constexpr std::array large_operators {
        Symbol { "sum", "∑" },
        Symbol { "prod", "∏" },
        Symbol { "coprod", "∐" },
        Symbol { "bigcup", "⋃" },
        Symbol { "bigcap", "⋂" },
        Symbol { "bigoplus", "⨁" },
        Symbol { "bigotimes", "⨂" },
        Symbol { "bigvee", "⋁" },
        Symbol { "bigwedge", "⋀" },
    };

    // Integrals keep their limits beside them.
    constexpr std::array integrals {
        Symbol { "int", "∫" },
        Symbol { "iint", "∬" },
        Symbol { "iiint", "∭" },
        Symbol { "oint", "∮" },
    };

    constexpr std::array<std::string_view, 32> function_names {
        "sin",
        "cos",
        "tan",
        "cot",
        "sec",
        "csc",
        "arcsin",
        "arccos",
        "arctan",
        "sinh",
        "cosh",
        "tanh",
        "coth",
        "log",
        "ln",
        "lg",
        "exp",
        "det",
        "dim",
        "ker",
        "deg",
        "gcd",
        "arg",
        "hom",
        "Pr",
        "mod",
        "max",
        "min",
        "sup",
        "inf",
        "lim",
        "limsup",
    };

    // Functions whose limits go under them in block formulas.
    constexpr std::array<std::string_view, 7> limit_functions { "lim", "limsup", "liminf", "max", "min", "sup", "inf" };

    struct Accent {
        std::string_view command;
        std::string_view mark;
        bool under;
    };
    constexpr std::array accents {
        Accent { "hat", "^", false },
        Accent { "widehat", "^", false },
        Accent { "bar", "¯", false },
        Accent { "overline", "¯", false },
        Accent { "vec", "→", false },
        Accent { "overrightarrow", "→", false },
        Accent { "tilde", "~", false },
        Accent { "widetilde", "~", false },
        Accent { "dot", "˙", false },
        Accent { "ddot", "¨", false },
        Accent { "check", "ˇ", false },
        Accent { "breve", "˘", false },
        Accent { "acute", "´", false },
        Accent { "grave", "`", false },
        Accent { "underline", "_", true },
        Accent { "overbrace", "⏞", false },
        Accent { "underbrace", "⏟", true },
    };

    struct Variant {
        std::string_view command;
        std::string_view mathvariant;
    };
    constexpr std::array variants {
        Variant { "mathrm", "normal" },
        Variant { "mathbf", "bold" },
        Variant { "mathit", "italic" },
        Variant { "mathbb", "double-struck" },
        Variant { "mathcal", "script" },
        Variant { "mathsf", "sans-serif" },
        Variant { "mathtt", "monospace" },
        Variant { "mathfrak", "fraktur" },
        Variant { "boldsymbol", "bold" },
        Variant { "bm", "bold" },
    };

    struct Space {
        std::string_view command;
        std::string_view width;
    };
    constexpr std::array spaces {
        Space { ",", "0.1667em" },
        Space { ":", "0.2222em" },
        Space { ">", "0.2222em" },
        Space { ";", "0.2778em" },
        Space { " ", "0.3333em" },
        Space { "quad", "1em" },
        Space { "qquad", "2em" },
        Space { "!", "-0.1667em" },
        Space { "thinspace", "0.1667em" },
        Space { "enspace", "0.5em" },
    };

    // Commands that change only the size or style of what follows; the layout is left to the browser.
    constexpr std::array<std::string_view, 10> ignored_commands { "displaystyle", "textstyle", "scriptstyle", "limits",
        "nolimits", "big", "Big", "bigg", "Bigg", "nonumber" };

    struct Environment {
        std::string_view name;
        std::string_view open;
        std::string_view close;
    };
    constexpr std::array environments {
        Environment { "matrix", "", "" },
        Environment { "pmatrix", "(", ")" },
        Environment { "bmatrix", "[", "]" },
        Environment { "Bmatrix", "{", "}" },
        Environment { "vmatrix", "|", "|" },
        Environment { "Vmatrix", "‖", "‖" },
        Environment { "cases", "{", "" },
        Environment { "aligned", "", "" },
        Environment { "align", "", "" },
        Environment { "align*", "", "" },
        Environment { "array", "", "" },
        Environment { "smallmatrix", "", "" },
    };

    template<typename Table> auto const* find_in(Table const& table, std::string_view command)
    {
        auto const found
            = std::find_if(table.begin(), table.end(), [&](auto const& entry) { return entry.command == command; });
        return found == table.end() ? nullptr : &*found;
    }

    template<std::size_t Size> bool contains(std::array<std::string_view, Size> const& table, std::string_view name)
    {
        return std::find(table.begin(), table.end(), name) != table.end();
    }

    bool is_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    std::string element(std::string_view name, std::string_view content)
    {
        std::string out;
        out.reserve(content.size() + 2 * name.size() + 5);
        out.append("<").append(name).append(">").append(content).append("</").append(name).append(">");
        return out;
    }

    std::string text_element(std::string_view name, std::string_view text)
    {
        return element(name, escape_html(text));
    }

    std::string fence(std::string_view delimiter)
    {
        if (delimiter.empty())
            return {};
        return "<mo fence=\"true\" stretchy=\"true\">" + escape_html(delimiter) + "</mo>";
    }

    // One piece of a formula's layout and what its scripts attach as.
    struct Node {
        std::string mathml;
        enum class Limits : std::uint8_t { Beside, UnderOver } limits { Limits::Beside };
    };

    // What stops the reading of a row of nodes.
    enum class Stop : std::uint8_t {
        End,
        Brace,
        Bracket,
        Cell,
        Right,
        EndEnvironment,
    };

    class Parser {
    public:
        Parser(std::string_view latex, MathDisplay display)
            : m_latex(latex)
            , m_display(display)
        {
        }

        std::optional<std::string> parse()
        {
            auto row = parse_row();
            if (m_error)
                return std::nullopt;
            if (m_position < m_latex.size()) {
                fail(m_latex[m_position] == '}' ? "unexpected `}`" : "unexpected `" + std::string(rest_word()) + "`");
                return std::nullopt;
            }
            return row;
        }

        [[nodiscard]] std::string const& error() const { return *m_error; }

    private:
        void fail(std::string message)
        {
            if (!m_error)
                m_error = std::move(message);
        }

        std::string_view rest_word() const
        {
            auto end = m_position + 1;
            if (m_latex[m_position] == '\\')
                while (end < m_latex.size() && is_letter(m_latex[end]))
                    ++end;
            return m_latex.substr(m_position, end - m_position);
        }

        void skip_space()
        {
            while (m_position < m_latex.size() && is_space(m_latex[m_position]))
                ++m_position;
        }

        bool at_end() const { return m_position >= m_latex.size(); }

        // The command name after a backslash at the current position, without consuming it.
        std::string_view peek_command() const
        {
            if (at_end() || m_latex[m_position] != '\\' || m_position + 1 >= m_latex.size())
                return {};
            auto end = m_position + 1;
            if (!is_letter(m_latex[end]))
                return m_latex.substr(end, 1);
            while (end < m_latex.size() && is_letter(m_latex[end]))
                ++end;
            return m_latex.substr(m_position + 1, end - m_position - 1);
        }

        bool stops_row(Stop stop)
        {
            skip_space();
            if (at_end())
                return true;
            char const c = m_latex[m_position];
            if (c == '}')
                return true;
            if (c == '&')
                return true;
            if (c == ']' && stop == Stop::Bracket)
                return true;
            auto const command = peek_command();
            return command == "\\" || command == "right" || command == "end";
        }

        std::string parse_row(Stop stop = Stop::End)
        {
            std::vector<std::string> nodes;
            while (!m_error && !stops_row(stop)) {
                auto node = parse_scripted();
                if (m_error)
                    break;
                if (!node.mathml.empty())
                    nodes.push_back(std::move(node.mathml));
            }
            if (nodes.size() == 1)
                return std::move(nodes.front());
            std::string row = "<mrow>";
            for (auto const& node : nodes)
                row += node;
            row += "</mrow>";
            return row;
        }

        Node parse_scripted()
        {
            auto base = parse_atom();
            std::optional<std::string> subscript;
            std::optional<std::string> superscript;
            while (!m_error) {
                skip_space();
                if (at_end())
                    break;
                char const c = m_latex[m_position];
                if (c == '\'') {
                    ++m_position;
                    // Appended in place: a long run of primes stays linear.
                    if (!superscript)
                        superscript.emplace();
                    *superscript += "<mo>′</mo>";
                    continue;
                }
                if (c != '^' && c != '_')
                    break;
                ++m_position;
                auto& slot = c == '^' ? superscript : subscript;
                if (slot && !slot->ends_with("<mo>′</mo>")) {
                    fail(c == '^' ? "double superscript" : "double subscript");
                    break;
                }
                auto argument = parse_argument();
                slot = slot ? "<mrow>" + *slot + argument + "</mrow>" : argument;
            }
            if (m_error || (!subscript && !superscript))
                return base;
            if (base.mathml.empty())
                base.mathml = "<mrow></mrow>";
            bool const under_over = base.limits == Node::Limits::UnderOver && m_display == MathDisplay::Block;
            if (subscript && superscript)
                return { element(under_over ? "munderover" : "msubsup", base.mathml + *subscript + *superscript) };
            if (subscript)
                return { element(under_over ? "munder" : "msub", base.mathml + *subscript) };
            return { element(under_over ? "mover" : "msup", base.mathml + *superscript) };
        }

        // The argument of a command or script: a group, one character or one command.
        std::string parse_argument()
        {
            skip_space();
            if (at_end()) {
                fail("missing argument");
                return {};
            }
            char const c = m_latex[m_position];
            if (c == '}' || c == '&' || c == '^' || c == '_') {
                fail("missing argument");
                return {};
            }
            return parse_atom().mathml;
        }

        // The text of a braced argument, read raw (for \text, \begin and \end).
        std::optional<std::string_view> raw_group()
        {
            skip_space();
            if (at_end() || m_latex[m_position] != '{') {
                fail("expected `{`");
                return std::nullopt;
            }
            auto const begin = ++m_position;
            int depth = 1;
            while (m_position < m_latex.size()) {
                char const c = m_latex[m_position];
                if (c == '\\') {
                    m_position += 2;
                    continue;
                }
                if (c == '{')
                    ++depth;
                if (c == '}' && --depth == 0)
                    break;
                ++m_position;
            }
            if (m_position >= m_latex.size()) {
                m_position = m_latex.size();
                fail("missing `}`");
                return std::nullopt;
            }
            return m_latex.substr(begin, m_position++ - begin);
        }

        // Every nested construct (group, argument, script, \left, environment) passes through here, so the depth
        // counted here bounds the recursion whatever the formula holds.
        Node parse_atom()
        {
            if (m_depth > max_formula_depth) {
                fail("nested more than " + std::to_string(max_formula_depth) + " levels deep");
                return {};
            }
            ++m_depth;
            auto atom = parse_bounded_atom();
            --m_depth;
            return atom;
        }

        Node parse_bounded_atom()
        {
            skip_space();
            char const c = m_latex[m_position];
            if (c == '{') {
                ++m_position;
                auto row = parse_row(Stop::Brace);
                if (m_error)
                    return {};
                if (at_end() || m_latex[m_position] != '}') {
                    fail("missing `}`");
                    return {};
                }
                ++m_position;
                return { row.empty() ? "<mrow></mrow>" : row };
            }
            if (is_digit(c) || (c == '.' && m_position + 1 < m_latex.size() && is_digit(m_latex[m_position + 1]))) {
                auto const begin = m_position;
                while (m_position < m_latex.size() && (is_digit(m_latex[m_position]) || m_latex[m_position] == '.'))
                    ++m_position;
                return { text_element("mn", m_latex.substr(begin, m_position - begin)) };
            }
            if (is_letter(c)) {
                ++m_position;
                return { text_element("mi", std::string_view(&c, 1)) };
            }
            if (c == '\\')
                return parse_command();
            if (c == '~') {
                ++m_position;
                return { "<mspace width=\"0.3333em\"></mspace>" };
            }
            if (c == '-') {
                ++m_position;
                return { "<mo>−</mo>" };
            }
            if (c == '*') {
                ++m_position;
                return { "<mo>∗</mo>" };
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                // A non-ASCII character as written: one UTF-8 sequence as an identifier.
                auto const begin = m_position++;
                while (m_position < m_latex.size() && (static_cast<unsigned char>(m_latex[m_position]) & 0xC0) == 0x80)
                    ++m_position;
                return { text_element("mi", m_latex.substr(begin, m_position - begin)) };
            }
            ++m_position;
            return { text_element("mo", std::string_view(&c, 1)) };
        }

        Node parse_command()
        {
            auto const command = peek_command();
            if (command.empty()) {
                ++m_position;
                fail("incomplete command `\\`");
                return {};
            }
            m_position += 1 + command.size();

            if (auto const* symbol = find_in(identifiers, command))
                return { text_element("mi", symbol->text) };
            if (auto const* symbol = find_in(operators, command))
                return { text_element("mo", symbol->text) };
            if (auto const* symbol = find_in(large_operators, command))
                return { "<mo largeop=\"true\" movablelimits=\"true\">" + std::string(symbol->text) + "</mo>",
                    Node::Limits::UnderOver };
            if (auto const* symbol = find_in(integrals, command))
                return { "<mo largeop=\"true\">" + std::string(symbol->text) + "</mo>" };
            if (contains(function_names, command) || command == "liminf") {
                bool const limits
                    = std::find(limit_functions.begin(), limit_functions.end(), command) != limit_functions.end();
                return { text_element("mi", command), limits ? Node::Limits::UnderOver : Node::Limits::Beside };
            }
            if (auto const* space = find_in(spaces, command))
                return { "<mspace width=\"" + std::string(space->width) + "\"></mspace>" };
            if (contains(ignored_commands, command))
                return {};
            if (command == "frac" || command == "dfrac" || command == "tfrac" || command == "cfrac") {
                auto numerator = parse_argument();
                auto denominator = parse_argument();
                return { element("mfrac", numerator + denominator) };
            }
            if (command == "binom") {
                auto top = parse_argument();
                auto bottom = parse_argument();
                return { "<mrow><mo>(</mo><mfrac linethickness=\"0\">" + top + bottom + "</mfrac><mo>)</mo></mrow>" };
            }
            if (command == "sqrt")
                return parse_root();
            if (command == "text" || command == "textrm" || command == "mbox" || command == "textit"
                || command == "textbf") {
                auto const text = raw_group();
                return { text ? text_element("mtext", *text) : std::string() };
            }
            if (command == "operatorname") {
                auto const name = raw_group();
                return { name ? text_element("mi", *name) : std::string() };
            }
            if (auto const* variant = find_in(variants, command))
                return parse_variant(variant->mathvariant);
            if (auto const* accent = find_in(accents, command)) {
                auto base = parse_argument();
                auto const mark = "<mo stretchy=\"true\">" + std::string(accent->mark) + "</mo>";
                if (accent->under)
                    return { "<munder accentunder=\"true\">" + base + mark + "</munder>" };
                return { "<mover accent=\"true\">" + base + mark + "</mover>" };
            }
            if (command == "left")
                return parse_fenced();
            if (command == "begin")
                return parse_environment();
            if (command == "right" || command == "end" || command == "\\") {
                fail("unexpected `\\" + std::string(command) + "`");
                return {};
            }
            fail("unknown command `\\" + std::string(command) + "`");
            return {};
        }

        Node parse_root()
        {
            skip_space();
            if (!at_end() && m_latex[m_position] == '[') {
                ++m_position;
                auto index = parse_row(Stop::Bracket);
                if (m_error)
                    return {};
                if (at_end() || m_latex[m_position] != ']') {
                    fail("missing `]`");
                    return {};
                }
                ++m_position;
                auto radicand = parse_argument();
                return { element("mroot", radicand + (index.empty() ? "<mrow></mrow>" : index)) };
            }
            return { element("msqrt", parse_argument()) };
        }

        Node parse_variant(std::string_view mathvariant)
        {
            skip_space();
            auto const begin = m_position;
            auto const text = raw_group();
            if (!text)
                return {};
            bool const plain = !text->empty()
                && std::all_of(text->begin(), text->end(), [](char c) { return is_letter(c) || is_digit(c); });
            if (plain) {
                auto const name = std::all_of(text->begin(), text->end(), is_digit) ? "mn" : "mi";
                return { std::string("<") + name + " mathvariant=\"" + std::string(mathvariant) + "\">"
                    + std::string(*text) + "</" + name + ">" };
            }
            // Anything richer keeps its layout; the variant applies to plain letters only.
            m_position = begin;
            return { parse_argument() };
        }

        // A delimiter after \left or \right: one character or a delimiter command; "." is none.
        std::optional<std::string> delimiter()
        {
            skip_space();
            if (at_end()) {
                fail("missing delimiter");
                return std::nullopt;
            }
            char const c = m_latex[m_position];
            if (c == '.') {
                ++m_position;
                return std::string();
            }
            if (c == '\\') {
                auto const command = peek_command();
                if (auto const* symbol = find_in(operators, command)) {
                    m_position += 1 + command.size();
                    return std::string(symbol->text);
                }
                fail("invalid delimiter `\\" + std::string(command) + "`");
                return std::nullopt;
            }
            if (std::string_view("()[]|/<>").find(c) != std::string_view::npos) {
                ++m_position;
                if (c == '<')
                    return std::string("⟨");
                if (c == '>')
                    return std::string("⟩");
                return std::string(1, c);
            }
            fail("invalid delimiter `" + std::string(1, c) + "`");
            return std::nullopt;
        }

        Node parse_fenced()
        {
            auto const open = delimiter();
            if (!open)
                return {};
            auto content = parse_row(Stop::Right);
            if (m_error)
                return {};
            if (peek_command() != "right") {
                fail("missing `\\right`");
                return {};
            }
            m_position += 1 + std::string_view("right").size();
            auto const close = delimiter();
            if (!close)
                return {};
            return { "<mrow>" + fence(*open) + content + fence(*close) + "</mrow>" };
        }

        Node parse_environment()
        {
            auto const name = raw_group();
            if (!name)
                return {};
            auto const* environment = find_in_environments(*name);
            if (!environment) {
                fail("unknown environment `" + std::string(*name) + "`");
                return {};
            }
            if (*name == "array")
                static_cast<void>(raw_group()); // the column layout
            if (m_error)
                return {};
            std::string table
                = *name == "cases" || name->starts_with("align") ? "<mtable columnalign=\"left\">" : "<mtable>";
            while (!m_error) {
                std::string row = "<mtr>";
                while (!m_error) {
                    row += element("mtd", parse_row(Stop::Cell));
                    if (m_error)
                        return {};
                    if (at_end()) {
                        fail("missing `\\end{" + std::string(*name) + "}`");
                        return {};
                    }
                    if (m_latex[m_position] != '&')
                        break;
                    ++m_position;
                }
                row += "</mtr>";
                table += row;
                auto const command = peek_command();
                if (command == "\\") {
                    m_position += 2;
                    continue;
                }
                if (command == "end") {
                    m_position += 1 + command.size();
                    auto const end_name = raw_group();
                    if (!end_name)
                        return {};
                    if (*end_name != *name) {
                        fail("`\\begin{" + std::string(*name) + "}` ended by `\\end{" + std::string(*end_name) + "}`");
                        return {};
                    }
                    break;
                }
                fail("unexpected `" + std::string(rest_word()) + "`");
                return {};
            }
            table += "</mtable>";
            return { "<mrow>" + fence(environment->open) + table + fence(environment->close) + "</mrow>" };
        }

        static Environment const* find_in_environments(std::string_view name)
        {
            auto const found = std::find_if(environments.begin(), environments.end(),
                [&](Environment const& environment) { return environment.name == name; });
            return found == environments.end() ? nullptr : &*found;
        }

        std::string_view m_latex;
        MathDisplay m_display;
        std::size_t m_position { 0 };
        std::optional<std::string> m_error;
        std::size_t m_depth { 0 };
    };

    // The formula as its error shows it: whole up to a line's length, else its start (cut at a character) and
    // "…", so that a formula of a megabyte does not fill the page with its text.
    std::string shown_formula(std::string_view latex)
    {
        constexpr std::size_t shown_bytes = 100;
        if (latex.size() <= shown_bytes)
            return std::string(latex);
        auto end = shown_bytes;
        while (end > 0 && (static_cast<unsigned char>(latex[end]) & 0xC0) == 0x80)
            --end;
        return std::string(latex.substr(0, end)) + "…";
    }

} // namespace

std::string latex_to_mathml(std::string_view latex, MathDisplay display)
{
    std::string html = display == MathDisplay::Block ? "<math display=\"block\">" : "<math>";
    Parser parser(latex, display);
    if (auto body = parser.parse()) {
        html += *body;
    } else {
        html += "<merror><mtext style=\"color: rgb(178, 34, 34)\">";
        html += escape_html(parser.error());
        html += ": ";
        html += escape_html(shown_formula(latex));
        html += "</mtext></merror>";
    }
    html += "</math>";
    return html;
}

} // namespace vela_notebook::markdown

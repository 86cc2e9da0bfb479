#include "platform/highlight/tokenizer.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace platform::highlight {
namespace {

    std::shared_ptr<SyntaxSet const> const& default_set()
    {
        static auto const set = SyntaxSet::load_defaults(PROJECT_NPM_MODULES_DIR "/tm-grammars/grammars");
        return set;
    }

    struct Piece {
        std::string text;
        std::string scopes;
    };

    // Every token of `source`, split into lines that keep their line feed, with its text and blank-joined scopes.
    std::vector<Piece> tokenize(
        std::shared_ptr<SyntaxSet const> const& set, SyntaxDefinition const& syntax, std::string const& source)
    {
        auto tokenizer = LineTokenizer::create(set, syntax);
        EXPECT_FALSE(tokenizer.is_error()) << tokenizer.error().message;
        if (tokenizer.is_error())
            return {};
        std::vector<Piece> pieces;
        std::size_t start = 0;
        while (start < source.size()) {
            auto const newline = source.find('\n', start);
            auto const end = newline == std::string::npos ? source.size() : newline + 1;
            auto const line = std::string_view(source).substr(start, end - start);
            auto tokens = tokenizer.value().tokenize_line(line);
            EXPECT_FALSE(tokens.is_error()) << tokens.error().message;
            if (tokens.is_error())
                return pieces;
            std::size_t covered = 0;
            for (auto const& token : tokens.value()) {
                EXPECT_EQ(token.begin, covered) << "tokens leave a gap or overlap";
                covered = token.end;
                pieces.push_back(
                    { std::string(line.substr(token.begin, token.end - token.begin)), token.scopes->path() });
            }
            EXPECT_EQ(covered, line.size()) << "tokens do not cover the line";
            start = end;
        }
        return pieces;
    }

    // The scopes of the `occurrence`-th token whose text is exactly `text` (from 0), or a marker when there is none.
    std::string scopes_of(std::vector<Piece> const& pieces, std::string const& text, int occurrence = 0)
    {
        for (auto const& piece : pieces) {
            if (piece.text == text && occurrence-- == 0)
                return piece.scopes;
        }
        return "<no token " + text + ">";
    }

    TEST(LineTokenizer, ScopesTokensOfEachLanguage)
    {
        struct Case {
            char const* syntax;
            char const* source;
            char const* token;
            int occurrence;
            char const* innermost_scope;
        };
        Case const cases[] = {
            { "Rust", "fn main() {\n    let x = 42; // note\n}\n", "fn", 0, "keyword.other.fn.rust" },
            { "Rust", "fn main() {\n    let x = 42; // note\n}\n", "main", 0, "entity.name.function.rust" },
            { "Rust", "fn main() {\n    let x = 42; // note\n}\n", "42", 0, "constant.numeric.decimal.rust" },
            { "Rust", "fn main() {\n    let x = 42; // note\n}\n", " note", 0, "comment.line.double-slash.rust" },
            { "Python", "def area(r):\n    return 3.14 * r\n", "def", 0, "storage.type.function.python" },
            { "Python", "def area(r):\n    return 3.14 * r\n", "area", 0, "entity.name.function.python" },
            { "Python", "def area(r):\n    return 3.14 * r\n", "return", 0, "keyword.control.flow.python" },
            { "SQL", "SELECT id FROM t WHERE x = 'a'; -- c\n", "SELECT", 0, "keyword.other.DML.sql" },
            { "SQL", "SELECT id FROM t WHERE x = 'a'; -- c\n", "a", 0, "string.quoted.single.sql" },
            { "SQL", "SELECT id FROM t WHERE x = 'a'; -- c\n", " c", 0, "comment.line.double-dash.sql" },
            { "JavaScript", "class A extends B {}\nconst s = `v${x}`;\n", "class", 0, "storage.type.class.js" },
            { "JavaScript", "class A extends B {}\nconst s = `v${x}`;\n", "B", 0, "entity.other.inherited-class.js" },
            { "JavaScript", "class A extends B {}\nconst s = `v${x}`;\n", "x", 0, "variable.other.readwrite.js" },
            { "TOML", "[server]\nport = 8080\n", "server", 0, "entity.name.section.toml" },
            { "TOML", "[server]\nport = 8080\n", "port", 0, "variable.other.key.toml" },
            { "TOML", "[server]\nport = 8080\n", "8080", 0, "constant.numeric.integer.toml" },
            { "JSON", "{\"a\": [1, true]}\n", "a", 0, "support.type.property-name.json" },
            { "JSON", "{\"a\": [1, true]}\n", "true", 0, "constant.language.json" },
            { "Markdown", "# Title\n", "Title", 0, "entity.name.section.markdown" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(std::string(test.syntax) + ": " + test.token);
            auto const* syntax = default_set()->find_by_name(test.syntax);
            ASSERT_NE(syntax, nullptr);
            auto const scopes = scopes_of(tokenize(default_set(), *syntax, test.source), test.token, test.occurrence);
            EXPECT_TRUE(scopes.starts_with(syntax->scope_name + " ")) << scopes;
            EXPECT_TRUE(scopes.ends_with(test.innermost_scope)) << scopes;
        }
    }

    TEST(LineTokenizer, HighlightsFencedCodeInMarkdownWithTheEmbeddedGrammar)
    {
        auto const* markdown = default_set()->find_by_name("Markdown");
        ASSERT_NE(markdown, nullptr);
        auto const pieces = tokenize(default_set(), *markdown, "Text\n\n```python\nx = 1\ndef f():\n```\n\ndef\n");

        auto const embedded = scopes_of(pieces, "def");
        EXPECT_NE(embedded.find("markup.fenced_code.block.markdown"), std::string::npos) << embedded;
        EXPECT_NE(embedded.find("meta.embedded.block.python"), std::string::npos) << embedded;
        EXPECT_TRUE(embedded.ends_with("storage.type.function.python")) << embedded;
        // After the closing fence the text is Markdown again.
        EXPECT_EQ(scopes_of(pieces, "def\n"), "text.html.markdown meta.paragraph.markdown");
    }

    TEST(LineTokenizer, EndPatternsReferToTheBeginMatch)
    {
        // A raw string ends only at a quote followed by as many hashes as it began with; a heredoc only at its own
        // word.
        auto const* rust = default_set()->find_by_name("Rust");
        ASSERT_NE(rust, nullptr);
        auto const raw = tokenize(default_set(), *rust, "let s = r##\"a \"# b\"##; x\n");
        EXPECT_TRUE(scopes_of(raw, "a \"# b").ends_with("string.quoted.double.rust"));
        EXPECT_EQ(scopes_of(raw, "x"), "source.rust variable.other.rust");

        auto const* shell = default_set()->find_by_extension("sh");
        ASSERT_NE(shell, nullptr);
        auto const heredoc = tokenize(default_set(), *shell, "cat <<END\nEOF\nEND\necho done\n");
        EXPECT_NE(scopes_of(heredoc, "EOF\n").find("string.unquoted.heredoc"), std::string::npos);
        // The captured word also names the scope ($3 in the rule's name).
        EXPECT_NE(scopes_of(heredoc, "EOF\n").find("heredoc.no-indent.END"), std::string::npos);
        EXPECT_EQ(scopes_of(heredoc, "END").find("string.unquoted.heredoc"), std::string::npos);
        EXPECT_NE(scopes_of(heredoc, "echo").find("support.function.builtin.shell"), std::string::npos);
    }

    TEST(LineTokenizer, CarriesStateAcrossLines)
    {
        auto const* python = default_set()->find_by_name("Python");
        ASSERT_NE(python, nullptr);
        auto const pieces = tokenize(default_set(), *python, "s = \"\"\"first\nsecond\n\"\"\"\nx\n");
        EXPECT_NE(scopes_of(pieces, "second\n").find("string.quoted.multi.python"), std::string::npos);
        EXPECT_EQ(scopes_of(pieces, "x"), "source.python");
    }

    // Tokens of equal scope paths share one node, on a line and across lines, so what is kept for a node (a style)
    // is found again for every token of its path; nodes of different paths have different numbers, each above its
    // parent's, and nodes of one scope at different depths share the scope's number, which no other scope has.
    TEST(LineTokenizer, EqualScopePathsShareOneNode)
    {
        auto const* python = default_set()->find_by_name("Python");
        ASSERT_NE(python, nullptr);
        auto tokenizer = LineTokenizer::create(default_set(), *python);
        ASSERT_FALSE(tokenizer.is_error());
        std::map<std::string, std::set<ScopeNode const*>> nodes_by_path;
        std::size_t token_count = 0;
        // Enough paths that the tokenizer's tables of nodes grow several times before the first lines come again.
        std::vector<std::string_view> const once { "f(\"a\", \"b\")\n", "def g(x): return f(\"c\", [x])\n", "\"d\"\n",
            "@decorator(1, key='v')\n", "class A(B, metaclass=M):\n", "    async def m(self, *a, **k) -> int:\n",
            "        return f'{self.x!r:>{w}} {y}' + r'\\d+' # note\n", "import os.path as p, sys\n",
            "x = [i ** 2 for i in range(10) if i % 3 == 0x1F]\n", "lambda q=None: not q or ...\n",
            "with open(p) as h, ctx():\n", "    raise ValueError(b'\\x00') from None\n" };
        std::vector<std::string_view> lines = once;
        lines.insert(lines.end(), once.begin(), once.end());
        for (std::string_view const line : lines) {
            auto tokens = tokenizer.value().tokenize_line(line);
            ASSERT_FALSE(tokens.is_error());
            for (auto const& token : tokens.value()) {
                nodes_by_path[token.scopes->path()].insert(token.scopes.get());
                ++token_count;
            }
        }
        EXPECT_LT(nodes_by_path.size(), token_count); // some paths recur
        std::map<std::size_t, std::string> paths_by_number;
        std::map<std::size_t, std::string> scopes_by_number;
        std::map<std::string, std::size_t> numbers_by_scope;
        for (auto const& [path, nodes] : nodes_by_path) {
            EXPECT_EQ(nodes.size(), 1U) << path;
            for (auto const* node = *nodes.begin(); node != nullptr; node = node->parent.get()) {
                auto const numbered = paths_by_number.emplace(node->number, node->path()).first;
                EXPECT_EQ(numbered->second, node->path()) << "one number for two paths";
                if (node->parent != nullptr) {
                    EXPECT_LT(node->parent->number, node->number) << node->path();
                }
                EXPECT_EQ(scopes_by_number.emplace(node->scope_number, node->scope).first->second, node->scope);
                EXPECT_EQ(numbers_by_scope.emplace(node->scope, node->scope_number).first->second, node->scope_number);
            }
        }
        EXPECT_LT(numbers_by_scope.size(), paths_by_number.size()); // some scopes recur at other depths
    }

    TEST(LineTokenizer, PlainTextIsOneTokenPerLine)
    {
        auto const pieces = tokenize(default_set(), default_set()->plain_text(), "a <b>\nc");
        ASSERT_EQ(pieces.size(), 2U);
        EXPECT_EQ(pieces[0].text, "a <b>\n");
        EXPECT_EQ(pieces[0].scopes, "text.plain");
        EXPECT_EQ(pieces[1].text, "c");
    }

    // Rules compile when a line first reaches them, includes resolve on first use and embedded grammars load then:
    // lines that reach rules only after many others get the tokens they get from the same grammar compiled whole
    // before the first line.
    TEST(LineTokenizer, RulesCompiledWhenFirstReachedTokeniseLikeTheWholeGrammarCompiledAhead)
    {
        struct Case {
            char const* extension;
            char const* opening; // repeated before the lines that reach rules not reached yet
            char const* late;
            char const* late_scope; // a scope only the late lines reach
        };
        Case const cases[] = {
            { "js", "let total = count + 1;\n",
                "const pattern = /a[b-d]+$/gi;\nconst text = `sum ${total + 1}`;\n"
                "class Point { #x = 1; get x() { return this.#x; } }\n",
                "string.template.js" },
            { "cpp", "int total = count + 1;\n",
                "auto raw = R\"x(text)x\";\ntemplate <typename T> concept Small = sizeof(T) < 4;\n"
                "[[nodiscard]] auto f() -> int { return 0; }\n",
                "string.quoted.double.raw" },
            { "php", "<p>plain</p>\n",
                "<?php\n$text = <<<EOT\nHello {$name}\nEOT;\necho strtoupper($text);\n?>\n"
                "<script>let y = `a${x}`;</script>\n<style>p { color: red; }</style>\n",
                "string.unquoted.heredoc.php" },
            { "py", "total = count + 1\n", "@decorator\nasync def f(a: int) -> str:\n    return f\"{a!r:>10}\"\n",
                "meta.fstring.python" },
            { "rs", "let total = count + 1;\n",
                "macro_rules! twice { ($e:expr) => { $e * 2 }; }\nfn first<'a>(s: &'a str) -> &'a str { s }\n"
                "let r = r#\"raw \"text\"\"#;\n",
                "meta.macro.metavariable" },
        };
        auto const grammars = std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars";
        for (auto const& [extension, opening, late, late_scope] : cases) {
            SCOPED_TRACE(extension);
            std::string source;
            for (int line = 0; line < 60; ++line)
                source += opening;
            auto const opening_size = source.size();
            source += late;

            auto const lazy_set = SyntaxSet::load_defaults(grammars);
            auto const* lazy_syntax = lazy_set->find_by_extension(extension);
            ASSERT_NE(lazy_syntax, nullptr);
            auto const lazy = tokenize(lazy_set, *lazy_syntax, source);

            auto const whole_set = SyntaxSet::load_defaults(grammars);
            auto const* whole_syntax = whole_set->find_by_extension(extension);
            ASSERT_NE(whole_syntax, nullptr);
            auto const compiled = whole_set->compile_whole_grammar(*whole_syntax);
            ASSERT_FALSE(compiled.is_error()) << compiled.error().message;
            auto const whole = tokenize(whole_set, *whole_syntax, source);

            EXPECT_EQ(lazy.size(), whole.size());
            for (std::size_t index = 0; index < std::min(lazy.size(), whole.size()); ++index) {
                SCOPED_TRACE(lazy[index].text);
                EXPECT_EQ(lazy[index].text, whole[index].text);
                EXPECT_EQ(lazy[index].scopes, whole[index].scopes);
            }
            // The late lines reach what the opening lines do not.
            std::size_t offset = 0;
            bool reached = false;
            for (auto const& piece : lazy) {
                if (offset >= opening_size && piece.scopes.find(late_scope) != std::string::npos)
                    reached = true;
                EXPECT_FALSE(offset < opening_size && piece.scopes.find(late_scope) != std::string::npos);
                offset += piece.text.size();
            }
            EXPECT_TRUE(reached) << late_scope;
        }
    }

    TEST(LineTokenizer, CopesWithInvalidUtf8)
    {
        auto const* rust = default_set()->find_by_name("Rust");
        ASSERT_NE(rust, nullptr);
        auto const pieces = tokenize(default_set(), *rust, "let \xff\xfe = \"\xc3\";\n");
        EXPECT_FALSE(pieces.empty());
    }

    // A grammar of our own, written to a temporary folder, for behaviour the shipped grammars do not show reliably.
    class OwnGrammar : public ::testing::Test {
    protected:
        std::shared_ptr<SyntaxSet const> set_with(std::string const& grammar_json)
        {
            auto const folder = std::filesystem::path(::testing::TempDir())
                / ("highlight-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "own.json") << grammar_json;
            return std::make_shared<SyntaxSet const>(folder,
                std::vector<SyntaxDefinition> {
                    { "Plain Text", "text.plain", "", { "txt" } }, { "Own", "source.own", "own", { "own" } } });
        }

        // The scopes of the `occurrence`-th token whose text is `text`, in `source` tokenised with the grammar of
        // `set`.
        struct ScopeCase {
            char const* source;
            char const* text;
            int occurrence;
            char const* scopes;
        };
        static void expect_scopes(std::shared_ptr<SyntaxSet const> const& set, std::span<ScopeCase const> cases)
        {
            for (auto const& [source, text, occurrence, scopes] : cases) {
                SCOPED_TRACE(std::string(source) + " / " + text);
                EXPECT_EQ(scopes_of(tokenize(set, set->syntaxes()[1], source), text, occurrence), scopes);
            }
        }
    };

    TEST_F(OwnGrammar, EmptyMatchesDoNotStallTheLine)
    {
        // Each pattern can match the empty string at every position; tokenising must still finish and cover the line.
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"match": "(?=z)|", "name": "empty.match"},
        {"begin": "(?=a)", "end": "(?=a)|(?=b)", "name": "empty.block"},
        {"begin": "", "while": "", "name": "empty.while"},
        {"match": "b", "name": "letter.b"}
    ]})json");
        auto const pieces = tokenize(set, set->syntaxes()[1], "aab zz\nab\n");
        std::string joined;
        for (auto const& piece : pieces)
            joined += piece.text;
        EXPECT_EQ(joined, "aab zz\nab\n");
    }

    // A rule whose pattern backtracks past the match limit colours nothing on that line, and the line is tokenised
    // in a moment: the other rules colour what they match around where it would have.
    TEST_F(OwnGrammar, ARuleBacktrackingPastTheMatchLimitLeavesItsTextUncoloured)
    {
        std::string nested;
        for (int level = 0; level < 8; ++level)
            nested += "((|)*|)*";
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"match": ")json"
            + nested + R"json(1\\d", "name": "nested.digits"},
        {"match": "a", "name": "letter.a"}
    ]})json");
        std::string line;
        for (int pair = 0; pair < 34; ++pair)
            line += "1a";
        auto const pieces = tokenize(set, set->syntaxes()[1], line + "12\n");
        std::string joined;
        std::size_t letters = 0;
        for (auto const& piece : pieces) {
            joined += piece.text;
            EXPECT_EQ(piece.scopes.find("nested.digits"), std::string::npos) << piece.text;
            if (piece.scopes == "source.own letter.a")
                letters += piece.text.size();
        }
        EXPECT_EQ(joined, line + "12\n");
        EXPECT_EQ(letters, 34U);
    }

    // The earliest match wins and, on a tie, the pattern listed first, whether a pattern's result comes from an
    // earlier search of the line or a new one. In "c a ab", "[ac]b" is searched from 0 (its 'c' may begin a match)
    // and its match at 4 is kept; after "a" at 2, "a" must be searched again and wins the tie at 4 over the kept
    // match of the pattern listed after it.
    TEST_F(OwnGrammar, TheEarliestMatchWinsAndTheFirstListedOnATie)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"match": "a", "name": "first.a"},
        {"match": "[ac]b", "name": "second.acb"},
        {"match": "z+", "name": "third.z"}
    ]})json");
        auto const pieces = tokenize(set, set->syntaxes()[1], "c a ab zz cb\n");
        std::vector<std::pair<std::string, std::string>> found;
        for (auto const& piece : pieces)
            found.emplace_back(piece.text, piece.scopes);
        std::vector<std::pair<std::string, std::string>> const expected {
            { "c ", "source.own" },
            { "a", "source.own first.a" },
            { " ", "source.own" },
            { "a", "source.own first.a" },
            { "b ", "source.own" },
            { "zz", "source.own third.z" },
            { " ", "source.own" },
            { "cb", "source.own second.acb" },
            { "\n", "source.own" },
        };
        EXPECT_EQ(found, expected);
    }

    TEST_F(OwnGrammar, FollowsIncludesAndCaptures)
    {
        auto const set
            = set_with(R"json({"scopeName": "source.own", "patterns": [{"include": "#call"}, {"include": "$self"}],
        "repository": {
            "call": {"match": "(\\w+)(\\()(\\d+)", "captures": {
                "1": {"name": "entity.name.$1"},
                "2": {"name": "punctuation.open"},
                "3": {"patterns": [{"include": "#digit"}]}}},
            "digit": {"match": "\\d", "name": "digit"},
            "loop": {"include": "#loop"}
        }})json");
        auto const pieces = tokenize(set, set->syntaxes()[1], "go(12\n");
        EXPECT_EQ(scopes_of(pieces, "go"), "source.own entity.name.go");
        EXPECT_EQ(scopes_of(pieces, "("), "source.own punctuation.open");
        EXPECT_EQ(scopes_of(pieces, "1"), "source.own digit");
        EXPECT_EQ(scopes_of(pieces, "2"), "source.own digit");
    }

    // A group called from outside itself holds the span of the call, for captures, for names and for end patterns,
    // also when a rule reading nothing met the same pattern first.
    TEST_F(OwnGrammar, ACalledGroupKeepsTheSpanOfTheCallForEveryReader)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"begin": "<", "end": ">", "name": "angle", "patterns": [{"match": "(?<q>[ab])-\\g<q>", "name": "plain"}]},
        {"begin": "\\[", "end": "\\]", "patterns": [
            {"match": "(?<q>[ab])-\\g<q>", "captures": {"1": {"name": "called"}}}]},
        {"match": "(?<r>[cd])=\\g<r>", "name": "pair.$1"},
        {"begin": "(?<s>[ef])~\\g<s>", "end": "\\1", "name": "block"}
    ]})json");
        struct Case {
            char const* line;
            char const* text;
            char const* scopes;
        };
        Case const cases[] = {
            { "<a-b> [a-b]\n", "a-b", "source.own angle plain" },
            { "<a-b> [a-b]\n", "b", "source.own called" },
            { "c=d\n", "c=d", "source.own pair.d" },
            { "e~f e f\n", " e ", "source.own block" },
            { "e~f e f\n", "f", "source.own block" },
        };
        for (auto const& [line, text, scopes] : cases) {
            SCOPED_TRACE(line);
            EXPECT_EQ(scopes_of(tokenize(set, set->syntaxes()[1], line), text), scopes);
        }
    }

    // A capture tokenised again with its own patterns runs a scan of its own, one level deeper; what follows it
    // still reads the match it came from: the later captures, the match's end, a content name and an end pattern
    // taken from the begin match, a while condition's captures and a capture still open around it, also two levels
    // deep and on the next line. A name of several scopes pushed again onto another parent gives that parent's path.
    TEST_F(OwnGrammar, WhatFollowsATokenisedCaptureReadsItsOwnMatch)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"match": "(\\d+)(;)", "captures": {"1": {"patterns": [{"include": "#digit"}]}, "2": {"name": "semi"}}},
        {"begin": "(q+)(\\[)", "end": "\\]\\1", "contentName": "inside.$1", "name": "block",
            "beginCaptures": {"1": {"patterns": [{"match": "q", "name": "letter.q"}]}}},
        {"begin": "(>)(\\w+) ", "while": "(>)(\\w+) ", "name": "quote", "patterns": [{"include": "$self"}],
            "beginCaptures": {"2": {"patterns": [{"include": "#word"}]}},
            "whileCaptures": {"2": {"patterns": [{"include": "#word"}]}, "1": {"name": "mark"}}},
        {"match": "(w(\\d+)w)(!)", "captures": {
            "1": {"patterns": [{"match": "w(\\d+)w", "captures": {"1": {"patterns": [{"include": "#digit"}]}}}]},
            "3": {"name": "bang"}}},
        {"match": "(x(ab)y)", "captures": {"1": {"name": "outer"}, "2": {"patterns": [{"include": "#word"}]}}},
        {"match": "%", "name": "op  percent"}],
        "repository": {
            "digit": {"match": "\\d", "name": "digit"},
            "word": {"match": "(a)(b)", "captures": {"1": {"name": "a"}, "2": {"name": "b"}}}
        }})json");
        ScopeCase const cases[] = {
            { "12; 34;\n", ";", 0, "source.own semi" },
            { "12; 34;\n", ";", 1, "source.own semi" },
            { "12; 34;\n", "4", 0, "source.own digit" },
            { "qq[x]q]qq y\n", "x]q", 0, "source.own block inside.qq" },
            { "qq[x]q]qq y\n", "]qq", 0, "source.own block" },
            { "qq[x]q]qq y\n", " y\n", 0, "source.own" },
            { "qq[x\n]qq 5;\n", ";", 0, "source.own semi" },
            { ">ab x\n>ab y\n", ">", 1, "source.own quote mark" },
            { ">ab x\n>ab y\n", "b", 1, "source.own quote b" },
            { ">ab x\n>ab y\n", "y\n", 0, "source.own quote" },
            { "w12w! 3;\n", "!", 0, "source.own bang" },
            { "w12w! 3;\n", "2", 0, "source.own digit" },
            { "w12w! 3;\n", ";", 0, "source.own semi" },
            { "xaby\n", "b", 0, "source.own outer b" },
            { "xaby\n", "y", 0, "source.own outer" },
            { "% >ab %\n>ab %\n", "%", 0, "source.own op percent" },
            { "% >ab %\n>ab %\n", "%", 1, "source.own quote op percent" },
            { "% >ab %\n>ab %\n", "%", 2, "source.own quote op percent" },
        };
        expect_scopes(set, cases);
    }

    // A pattern with no match in the rest of a line is left out of the rest of that line's scan, and only of that
    // one: the next line is another text, and so is a capture searched again with a rule's patterns before the scan
    // returns to the line. In "(k=(yy x)", the capture "(yy" opens the same parenthesis rule again, in which "x" has
    // no match (known from the second "y" on); the line goes on in that rule after the capture, and its "x" must still
    // be found.
    TEST_F(OwnGrammar, APatternWithoutAMatchLeftInOneTextIsSoughtAgainInAnother)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [{"include": "#paren"}],
        "repository": {
            "paren": {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [
                {"match": "x", "name": "letter.x"},
                {"match": "\\w=(\\(\\w*)", "captures": {"1": {"patterns": [{"include": "$self"}]}}},
                {"match": "y", "name": "letter.y"}]}
        }})json");
        struct Case {
            char const* source;
            int occurrence;
        };
        Case const cases[] = {
            { "(y\nx)\n", 0 },
            { "(k=(yy x)\n", 0 },
            { "(x k=(yy x)\n(k=(x x\n", 3 },
        };
        for (auto const& [source, occurrence] : cases) {
            SCOPED_TRACE(source);
            EXPECT_EQ(
                scopes_of(tokenize(set, set->syntaxes()[1], source), "x", occurrence), "source.own paren letter.x");
        }
    }

    // What a line does costs the same however deep the stack of open rules is, and keeps its meaning: where a rule
    // was pushed, and where \G matched before, hold only in the line it was pushed in; begin/while rules are checked
    // outermost first, also under begin/end rules, and the first whose condition fails closes everything above it.
    TEST_F(OwnGrammar, OpenRulesFromEarlierLinesKeepTheirMeaning)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"begin": "b", "end": "e", "name": "block", "patterns": [
            {"begin": "b", "end": "(?=c)", "name": "inner"},
            {"match": "\\Gc", "name": "anchored.c"}]},
        {"begin": "a", "end": "(?=c)", "name": "empty.end"},
        {"begin": ">", "while": ">", "name": "quote", "patterns": [{"include": "$self"}]},
        {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"include": "$self"}]},
        {"match": "c", "name": "letter.c"}
    ]})json");
        ScopeCase const cases[] = {
            // The inner rule was pushed at 1 on the first line, right where \G held: on the next line \G holds
            // nowhere after it is popped.
            { "bb\ndc\n", "c\n", 0, "source.own block" },
            // Pushed at 0 on the first line and popped at 0 on the next by an empty match: nothing is skipped.
            { "a\nc\n", "c", 0, "source.own letter.c" },
            { "> ( > c\n> > c\n> c\nc\n", "c", 0, "source.own quote paren quote letter.c" },
            { "> ( > c\n> > c\n> c\nc\n", "c", 1, "source.own quote paren quote letter.c" },
            { "> ( > c\n> > c\n> c\nc\n", "c", 2, "source.own quote paren letter.c" },
            { "> ( > c\n> > c\n> c\nc\n", "c", 3, "source.own letter.c" },
        };
        expect_scopes(set, cases);
    }

    // A rule whose begin matches nothing opens once at a place of a line: met there again inside itself, the scan
    // steps over a character instead of opening it once more. Left open, it opens again at the same place of the next
    // line, which is another text.
    TEST_F(OwnGrammar, ARuleOpenedWithoutConsumingOpensOnceAtAPlace)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
        {"begin": "(?=a)", "end": "b", "name": "block", "patterns": [
            {"include": "$self"},
            {"match": "a", "name": "letter.a"}]}
    ]})json");
        ScopeCase const cases[] = {
            { "ab\n", "a", 0, "source.own block" },
            { "ab\n", "b", 0, "source.own block" },
            { "a\na\n", "a", 0, "source.own block" },
            { "a\na\n", "a", 1, "source.own block block" },
        };
        expect_scopes(set, cases);
    }

    TEST_F(OwnGrammar, ReportsAPatternTheEngineRejects)
    {
        auto const set
            = set_with(R"json({"scopeName": "source.own", "patterns": [{"match": "(unclosed", "name": "x"}]})json");
        auto tokenizer = LineTokenizer::create(set, set->syntaxes()[1]);
        ASSERT_FALSE(tokenizer.is_error());
        auto tokens = tokenizer.value().tokenize_line("text\n");
        ASSERT_TRUE(tokens.is_error());
        EXPECT_NE(tokens.error().message.find("(unclosed"), std::string::npos) << tokens.error().message;
    }

    // Compiling the whole grammar ahead reaches the rules no line has reached yet, their end patterns included: a
    // pattern the engine rejects there fails the compile and then the tokenizer's first line, as a line reaching it
    // would.
    TEST_F(OwnGrammar, ReportsARejectedPatternOfARuleNoLineReachedWhenCompilingTheWholeGrammar)
    {
        char const* const grammars[] = {
            R"json({"scopeName": "source.own", "patterns": [
                {"begin": "<", "end": ">", "name": "tag", "patterns": [{"include": "#inner"}]}],
                "repository": {"inner": {"match": "(unclosed", "name": "x"}}})json",
            R"json({"scopeName": "source.own", "patterns": [
                {"begin": "<", "end": ">", "name": "tag", "patterns": [{"include": "#inner"}]}],
                "repository": {"inner": {"begin": "@", "end": "(unclosed", "name": "x"}}})json",
        };
        for (auto const* grammar : grammars) {
            SCOPED_TRACE(grammar);
            auto const set = set_with(grammar);
            auto const& syntax = set->syntaxes()[1];
            {
                auto tokenizer = LineTokenizer::create(set, syntax);
                ASSERT_FALSE(tokenizer.is_error());
                EXPECT_FALSE(tokenizer.value().tokenize_line("plain\n").is_error());
            }
            auto const compiled = set->compile_whole_grammar(syntax);
            ASSERT_TRUE(compiled.is_error());
            EXPECT_NE(compiled.error().message.find("(unclosed"), std::string::npos) << compiled.error().message;
            auto tokenizer = LineTokenizer::create(set, syntax);
            ASSERT_FALSE(tokenizer.is_error());
            auto tokens = tokenizer.value().tokenize_line("plain\n");
            ASSERT_TRUE(tokens.is_error());
            EXPECT_NE(tokens.error().message.find("(unclosed"), std::string::npos) << tokens.error().message;
            EXPECT_FALSE(set->compile_whole_grammar(set->plain_text()).is_error());
        }
    }

    // An end pattern is made when a line first enters its rule; one spelt like a pattern searched before for another
    // rule is that pattern, and the groups the end reads, which the other rule does not, get their scopes, on the
    // line where the other rule matched and on later ones.
    TEST_F(OwnGrammar, AnEndPatternMadeOnEntryReadsItsOwnGroupsOfAPatternSearchedBefore)
    {
        auto const set = set_with(R"json({"scopeName": "source.own", "patterns": [
            {"match": "(x)(y)", "captures": {"1": {"name": "first"}}},
            {"begin": "<", "end": "(x)(y)", "name": "tag", "endCaptures": {"2": {"name": "second"}}}
        ]})json");
        ScopeCase const cases[] = {
            { "xy <a xy\n", "x", 0, "source.own first" },
            { "xy <a xy\n", "y", 0, "source.own" },
            { "xy <a xy\n", "x", 1, "source.own tag" },
            { "xy <a xy\n", "y", 1, "source.own tag second" },
            { "xy\n<a\nxy xy\n", "y", 1, "source.own tag second" },
            { "xy\n<a\nxy xy\n", "x", 2, "source.own first" },
        };
        expect_scopes(set, cases);
    }

    // Patterns compile when first searched: an end pattern the engine rejects is reported on the line where its begin
    // matches, and on every line after it; lines before it highlight.
    TEST_F(OwnGrammar, ReportsARejectedEndPatternOnceItsBeginMatches)
    {
        auto const set = set_with(
            R"json({"scopeName": "source.own", "patterns": [{"begin": "<", "end": "(>", "name": "tag"}]})json");
        auto tokenizer = LineTokenizer::create(set, set->syntaxes()[1]);
        ASSERT_FALSE(tokenizer.is_error());
        EXPECT_FALSE(tokenizer.value().tokenize_line("plain\n").is_error());
        for (auto const* line : { "a < b\n", "plain\n" }) {
            SCOPED_TRACE(line);
            auto tokens = tokenizer.value().tokenize_line(line);
            ASSERT_TRUE(tokens.is_error());
            EXPECT_NE(tokens.error().message.find("/(>/"), std::string::npos) << tokens.error().message;
        }
    }

    TEST_F(OwnGrammar, ReportsAGrammarThatIsNotJson)
    {
        auto const set = set_with("{ not json");
        auto tokenizer = LineTokenizer::create(set, set->syntaxes()[1]);
        ASSERT_TRUE(tokenizer.is_error());
        EXPECT_NE(tokenizer.error().message.find("own.json"), std::string::npos) << tokenizer.error().message;
    }

    // A grammar file that is missing, empty or a folder is reported by name, not read as a grammar.
    TEST_F(OwnGrammar, ReportsAGrammarFileThatCannotBeRead)
    {
        auto const set = set_with("{}");
        auto const folder = set->grammar_folder();
        struct Case {
            std::string_view name;
            void (*make)(std::filesystem::path const& file);
            std::string_view message;
        };
        Case const cases[] = {
            { "missing", [](std::filesystem::path const& file) { std::filesystem::remove(file); }, "cannot read" },
            { "empty", [](std::filesystem::path const& file) { std::ofstream(file, std::ios::trunc).flush(); },
                "cannot parse" },
            { "a folder",
                [](std::filesystem::path const& file) {
                    std::filesystem::remove(file);
                    std::filesystem::create_directory(file);
                },
                "cannot read" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            auto const file = folder / "own.json";
            std::filesystem::remove_all(file);
            std::ofstream(file) << "{}";
            c.make(file);
            auto const fresh = std::make_shared<SyntaxSet const>(folder, set->syntaxes());
            auto tokenizer = LineTokenizer::create(fresh, fresh->syntaxes()[1]);
            ASSERT_TRUE(tokenizer.is_error());
            EXPECT_NE(tokenizer.error().message.find(c.message), std::string::npos) << tokenizer.error().message;
            EXPECT_NE(tokenizer.error().message.find("own.json"), std::string::npos) << tokenizer.error().message;
        }
    }

} // namespace
} // namespace platform::highlight

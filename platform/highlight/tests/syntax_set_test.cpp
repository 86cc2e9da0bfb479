/*
 * Checks the default syntax set against the grammar folder it is loaded from: lookups by name,
 * extension and token must give the expected syntax or null, and each grammar file a syntax refers
 * to must exist on disk. Both tests read one shared set, so neither depends on the other having
 * run.
 */
#include "platform/highlight/syntax_set.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>

namespace platform::highlight {
namespace {

    std::shared_ptr<SyntaxSet const> const& default_set()
    {
        // Loaded on the first call and kept for the rest of the run, so later calls cost nothing.
        // The path is joined by literal concatenation, which needs the macro to be a string
        // literal.
        static auto const set = SyntaxSet::load_defaults(PROJECT_NPM_MODULES_DIR "/tm-grammars/grammars");
        return set;
    }

    TEST(SyntaxSet, FindsSyntaxesByNameExtensionAndToken)
    {
        EXPECT_EQ(default_set()->plain_text().name, "Plain Text");
        // Compares addresses: plain text must be the first entry itself, not an equal copy.
        EXPECT_EQ(&default_set()->syntaxes().front(), &default_set()->plain_text());

        struct Case {
            char const* key;
            // A member pointer lets one table drive all three lookups, so the same key can be
            // tried through different ones: "SQL" is found both by name and by extension.
            SyntaxDefinition const* (SyntaxSet::*find)(std::string_view) const;
            char const* expected; // null: none found
        };
        Case const cases[] = {
            { "SQL", &SyntaxSet::find_by_name, "SQL" },
            { "sql", &SyntaxSet::find_by_name, nullptr }, // names are exact
            { "JavaScript", &SyntaxSet::find_by_name, "JavaScript" },
            { "TOML", &SyntaxSet::find_by_name, "TOML" },
            { "Markdown", &SyntaxSet::find_by_name, "Markdown" },
            { "TypeScript", &SyntaxSet::find_by_name, "TypeScript" },
            { "Typst", &SyntaxSet::find_by_name, "Typst" },
            { "SQL", &SyntaxSet::find_by_extension, "SQL" }, // extensions ignore ASCII case
            { "rs", &SyntaxSet::find_by_extension, "Rust" },
            { "py", &SyntaxSet::find_by_extension, "Python" },
            { "js", &SyntaxSet::find_by_extension, "JavaScript (Babel)" }, // the later syntax wins
            { "toml", &SyntaxSet::find_by_extension, "TOML" },
            { "ipynb", &SyntaxSet::find_by_extension, "JSON" },
            { "md", &SyntaxSet::find_by_extension, "Markdown" },
            { "typ", &SyntaxSet::find_by_extension, "Typst" },
            { "nope", &SyntaxSet::find_by_extension, nullptr },
            { "python", &SyntaxSet::find_by_token, "Python" },
            { "rust", &SyntaxSet::find_by_token, "Rust" },
            { "javascript (babel)", &SyntaxSet::find_by_token, "JavaScript (Babel)" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.key);
            auto const* found = (*default_set().*test.find)(test.key);
            if (test.expected == nullptr) {
                // The name is streamed only when the check fails, and then `found` is not null.
                EXPECT_EQ(found, nullptr) << found->name;
                continue;
            }
            // Stops the whole test on a null, which the next line would dereference.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->name, test.expected);
        }
    }

    TEST(SyntaxSet, EveryGrammarOfTheSetIsThere)
    {
        for (auto const& syntax : default_set()->syntaxes()) {
            // A syntax without a grammar file has nothing on disk to look for.
            if (syntax.grammar_file.empty())
                continue;
            SCOPED_TRACE(syntax.name);
            // `grammar_file` holds the name without its extension, so "own" is looked for as
            // "own.json".
            EXPECT_TRUE(std::filesystem::exists(default_set()->grammar_folder() / (syntax.grammar_file + ".json")));
        }
    }

} // namespace
} // namespace platform::highlight

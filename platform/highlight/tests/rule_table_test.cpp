/*
 * Checks how back-references are found and filled in, which capture groups a rule reads, and
 * whether the shipped grammars' patterns compile. The first two tests compare small hand-written
 * inputs with exact results. The last one walks each grammar's JSON, compiles the patterns it
 * finds, and tests the regex's text requirement against a second engine: where the requirement
 * rules a line out, the reference must find no match there. Totals gathered during the walk are
 * checked at the end, so a walk that reached too little fails.
 */
#include "rule_table.hpp"

#include "oniguruma_reference.hpp"
#include "project_paths.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

namespace platform::highlight::detail {
namespace {

    TEST(BackReferences, AreFoundAndReplacedByEscapedGroupText)
    {
        EXPECT_TRUE(has_back_references("^\\1$"));
        EXPECT_TRUE(has_back_references("(\")(\\2)"));
        EXPECT_FALSE(has_back_references("\\\\1")); // an escaped backslash, then a digit
        EXPECT_FALSE(has_back_references("\\d+"));

        // On "##" the first alternative fails for want of "<<", so group 1 is unset, the optional
        // group 2 takes no part and group 3 holds "##". That gives one match with both a filled
        // and an unset group to substitute.
        auto begin = Regex::compile("<<(\\w+)|(x)?(#+)");
        ASSERT_FALSE(begin.is_error());
        std::string const text = "##";
        auto const match = begin.value()->search(text, 0, {}, 0);
        ASSERT_TRUE(match);
        EXPECT_EQ(resolve_back_references("\"\\3", *match, text), "\"\\#\\#");
        EXPECT_EQ(resolve_back_references("a\\2b", *match, text), "ab"); // a group that took no part is empty
        // The two backslashes are an escaped pair, so the 3 is a plain digit and the text comes
        // back unchanged.
        EXPECT_EQ(resolve_back_references("\\\\3", *match, text), "\\\\3");
    }

    TEST(GroupsRead, AreTheCapturedGroupsAndThoseNamesAndEndPatternsReferTo)
    {
        // Slot 2 keeps its default, yet group 2 is expected below, because the name in slot 3
        // refers to it.
        Captures captures(4);
        captures[1] = CaptureRule { "keyword", no_rule };
        captures[3] = CaptureRule { "entity.name.${2:/downcase}", no_rule };
        struct Case {
            Captures captures;
            std::vector<std::string> names;
            GroupsRead read;
        };
        // A "$" with no digit or brace form after it reads nothing, and "$12" is group 12 rather
        // than group 1 followed by a 2.
        Case const cases[] = {
            { {}, {}, {} },
            { {}, { "meta.plain", "cost $ 5", "$x" }, {} },
            { captures, {}, { 1, 2, 3 } },
            { {}, { "meta.$1.$12", "x${4:/upcase}", "$" }, { 1, 4, 12 } },
            { captures, { "tag.$5" }, { 1, 2, 3, 5 } },
        };
        for (auto const& [rule_captures, names, read] : cases) {
            std::vector<std::string const*> name_pointers;
            for (auto const& name : names)
                name_pointers.push_back(&name);
            auto found = groups_read(rule_captures, name_pointers);
            // Sorting and removing duplicates makes the comparison one of sets, so neither order
            // nor repeats in the result matter here.
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
            EXPECT_EQ(found, read);
        }

        struct Reference {
            char const* source;
            GroupsRead groups;
        };
        Reference const references[] = {
            { "\\d+", {} },
            { "^\\1$|\\2", { 1, 2 } },
            { "\\\\1\\12", { 12 } }, // an escaped backslash, then a digit; two digits at most
            { "\\123", { 12 } },
        };
        for (auto const& [source, groups] : references) {
            SCOPED_TRACE(source);
            EXPECT_EQ(back_referenced_groups(source), groups);
        }
    }

    // Every pattern of every shipped grammar compiles with the regex engine (end and while patterns with
    // back-references compile once their groups are known, so they are left out here), and a line of text that what
    // the pattern requires of a whole text rules out holds no match.
    TEST(ShippedGrammars, EveryPatternCompiles)
    {
        std::vector<std::string> const lines = {
            "def f(x): return x + 1  # note\n",
            "int main() { printf(\"%d\\n\", a[i]); } // end\n",
            "<div class=\"a\">\u00dc &amp; \u00e9</div>\n",
            "SELECT * FROM t WHERE a = 'b';\n",
            "  - key: value  @media (max-width: 10px) { color: #fff; }\n",
            "fn x<'a>(y: &'a str) -> Option<u8> => $z ~= `q`;\n",
            "\\begin{x} % c\n",
            "\n",
        };
        // Entry i describes lines[i]; the walker indexes both with the same number, so they must
        // stay parallel.
        std::vector<FoldedBytes> line_bytes;
        for (auto const& line : lines) {
            TextFacts facts;
            facts.describe(line, 1);
            line_bytes.push_back(facts.bytes());
        }
        int ruled_out = 0;
        struct Walker {
            std::vector<std::string> const& lines;
            std::vector<FoldedBytes> const& line_bytes;
            int& ruled_out;
            std::string file;
            int count = 0;
            void walk(json::Value const& value)
            {
                if (value.is_array()) {
                    for (auto const& item : value.as_array())
                        walk(item);
                }
                if (!value.is_map())
                    return;
                for (auto const& [key, member] : value.as_map()) {
                    // The key alone is not enough: when one of these names holds a map or an
                    // array, the value is walked like any other member.
                    bool const is_pattern = key == "match" || key == "begin" || key == "end" || key == "while";
                    if (!is_pattern || !member.is_string()) {
                        walk(member);
                        continue;
                    }
                    if (has_back_references(member.as_string()))
                        continue;
                    ++count;
                    auto regex = Regex::compile(member.as_string());
                    // The message is streamed only when the expectation fails, so error() is read
                    // only when there is an error. The expectation does not end the test, hence
                    // the separate check before value() is used.
                    EXPECT_FALSE(regex.is_error()) << file << ": " << regex.error().message;
                    if (regex.is_error())
                        continue;
                    // Built at the first line ruled out and reused for the rest, so a pattern that
                    // rules out nothing never pays for a second compile.
                    std::unique_ptr<OnigurumaReference> reference;
                    for (std::size_t line = 0; line < lines.size(); ++line) {
                        // Only a refusal is a claim to verify; an allowed line may or may not
                        // match.
                        if (regex.value()->text_requirement().allows(line_bytes[line]))
                            continue;
                        ++ruled_out;
                        if (reference == nullptr)
                            reference = std::make_unique<OnigurumaReference>(member.as_string());
                        EXPECT_FALSE(reference->search(lines[line], 0))
                            << file << ": " << member.as_string() << " ruled out in " << lines[line];
                    }
                }
            }
        };
        Walker walker { lines, line_bytes, ruled_out, {}, 0 };
        int files = 0;
        for (auto const& entry : std::filesystem::directory_iterator(PROJECT_NPM_MODULES_DIR "/tm-grammars/grammars")) {
            auto grammar = parse_grammar_json(test_support::read_file(entry.path()));
            // An unreadable grammar ends the whole test, whereas a bad pattern is reported and the
            // walk goes on.
            ASSERT_FALSE(grammar.is_error()) << entry.path() << ": " << grammar.error().message;
            walker.file = entry.path().filename().string();
            walker.walk(grammar.value());
            ++files;
        }
        // These floors keep the test from passing on an empty folder or a walk that misses the
        // patterns.
        EXPECT_GT(files, 200);
        EXPECT_GT(walker.count, 10000);
        // ruled_out counts pairs of pattern and line, up to eight per pattern, so 10001 patterns
        // need at least 10002 refusals.
        EXPECT_GT(ruled_out, walker.count);
    }

} // namespace
} // namespace platform::highlight::detail

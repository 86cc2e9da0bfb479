#include "rule_table.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::highlight::detail {
namespace {

    TEST(BackReferences, AreFoundAndReplacedByEscapedGroupText)
    {
        EXPECT_TRUE(has_back_references("^\\1$"));
        EXPECT_TRUE(has_back_references("(\")(\\2)"));
        EXPECT_FALSE(has_back_references("\\\\1")); // an escaped backslash, then a digit
        EXPECT_FALSE(has_back_references("\\d+"));

        auto begin = Regex::compile("<<(\\w+)|(x)?(#+)");
        ASSERT_FALSE(begin.is_error());
        std::string const text = "##";
        auto const match = begin.value()->search(text, 0, {}, 0);
        ASSERT_TRUE(match);
        EXPECT_EQ(resolve_back_references("\"\\3", *match, text), "\"\\#\\#");
        EXPECT_EQ(resolve_back_references("a\\2b", *match, text), "ab"); // a group that took no part is empty
        EXPECT_EQ(resolve_back_references("\\\\3", *match, text), "\\\\3");
    }

    TEST(GroupsRead, AreTheCapturedGroupsAndThoseNamesAndEndPatternsReferTo)
    {
        Captures captures(4);
        captures[1] = CaptureRule { "keyword", no_rule };
        captures[3] = CaptureRule { "entity.name.${2:/downcase}", no_rule };
        struct Case {
            Captures captures;
            std::vector<std::string> names;
            GroupsRead read;
        };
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
    // back-references compile once their groups are known, so they are left out here).
    TEST(ShippedGrammars, EveryPatternCompiles)
    {
        struct Walker {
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
                    bool const is_pattern = key == "match" || key == "begin" || key == "end" || key == "while";
                    if (!is_pattern || !member.is_string()) {
                        walk(member);
                        continue;
                    }
                    if (has_back_references(member.as_string()))
                        continue;
                    ++count;
                    auto regex = Regex::compile(member.as_string());
                    EXPECT_FALSE(regex.is_error()) << file << ": " << regex.error().message;
                }
            }
        };
        Walker walker;
        int files = 0;
        for (auto const& entry : std::filesystem::directory_iterator(PROJECT_NPM_MODULES_DIR "/tm-grammars/grammars")) {
            std::ifstream file(entry.path());
            std::stringstream content;
            content << file.rdbuf();
            auto grammar = parse_grammar_json(content.str());
            ASSERT_FALSE(grammar.is_error()) << entry.path() << ": " << grammar.error().message;
            walker.file = entry.path().filename().string();
            walker.walk(grammar.value());
            ++files;
        }
        EXPECT_GT(files, 200);
        EXPECT_GT(walker.count, 10000);
    }

} // namespace
} // namespace platform::highlight::detail

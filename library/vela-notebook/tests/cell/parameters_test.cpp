/*
 * Pins how parameter names are collected from cell text. One test feeds raw source to
 * extract_parameters, the other hands whole cell inputs to cell_parameters, which adds the names
 * an input kind brings and the only_named flag. Both are table driven, so a new rule needs just
 * one more row.
 */
#include "vela_notebook/cell/parameters.hpp"

#include <gtest/gtest.h>

namespace vela_notebook::cell {
namespace {

    using Names = std::vector<std::string>;

    TEST(ExtractParameters, ListsInterpolationsThenReferencesWithDuplicates)
    {
        struct Case {
            std::string_view source;
            Names names;
        };
        // Names in {{ }} come before names in #{ } whatever their place in the text: "#{first}
        // then {{second}}" gives second, first. Repeats stay, a dotted b.c is accepted after #,
        // and a-b or empty braces yield nothing.
        Case const cases[] = {
            { "{{a}} and #{ b.c } and {{ a }}", { "a", "a", "b.c" } },
            { "#{first} then {{second}}", { "second", "first" } },
            { "{{ a-b }}", {} },
            { "#{b} and # {b}", { "b" } },
            { "{{}}", {} },
            { "{{\ta_1\n}}", { "a_1" } },
            { "{{ x }}{{x}}", { "x", "x" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            // Seeded so that source_names must be overwritten, not appended to, while the other
            // two fields must survive untouched.
            CellParameters parameters { { "kept" }, { "replaced" }, false };
            extract_parameters(parameters, c.source);
            EXPECT_EQ(parameters.source_names, c.names);
            EXPECT_EQ(parameters.kind_names, Names { "kept" });
            EXPECT_FALSE(parameters.only_named);
        }
    }

    TEST(CellParameters, FollowTheInputKind)
    {
        struct Case {
            std::string_view name;
            CellInput input;
            CellParameters parameters;
        };
        Case const cases[] = {
            { "raw", RawInput { "{{ a }}" }, { {}, { "a" }, true } },
            { "typst", TypstInput { "#{ t }", {}, {} }, { { "working_dir", "file_path" }, { "t" }, true } },
            { "file", FileInput { "{{ dir }}/x.csv", {}, true }, { { "working_dir", "file_path" }, { "dir" }, true } },
            { "javascript", JavaScriptInput { "x + {{ y }}", {} }, { {}, { "y" }, false } },
            { "schema", schema::schema_kind_of_source("a = \"{{ z }}\""), { {}, { "z" }, true } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(cell_parameters(c.input), c.parameters);
        }
    }

} // namespace
} // namespace vela_notebook::cell

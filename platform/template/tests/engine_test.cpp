/*
 * Runs template sources through `render` against one small context and checks either the produced
 * text or the error in the result. Tables of cases cover ordinary substitution and control flow,
 * then sources that must fail; further tests push nesting depth, loop count and output size past
 * their bounds and also try inputs under the first two. A result is tested with `ok()` before its
 * error is dereferenced, since a successful one need not hold an error.
 */
#include <platform/template/engine.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>

namespace platform::template_engine {
namespace {

    // The expected texts below depend on these exact values: `flag` is false so that `elif` and
    // `not` branches run, `items` mixes a number with a string to show quoting, and `row` has a
    // key containing a dot. The names `missing` and `y` must stay absent, as cases rely on their
    // being undefined.
    Value::Map sample_context()
    {
        return {
            { "x", Value(std::int64_t { 1 }) },
            { "name", Value(std::string("Ada")) },
            { "ratio", Value(2.0) },
            { "flag", Value(false) },
            { "nothing", Value() },
            { "items", Value(Value::List { Value(std::int64_t { 1 }), Value(std::string("two")) }) },
            { "row", Value(Value::Map { { "a", Value(std::int64_t { 3 }) }, { "b.c", Value(std::string("dot")) } }) },
        };
    }

    TEST(TemplateRender, FillsInValues)
    {
        struct Case {
            std::string_view source;
            std::string_view text;
        };
        // A string prints bare on its own but quoted inside a list or map. A missing name, a
        // missing key and an index outside the list, -1 included, render as nothing.
        Case const cases[] = {
            { "plain text", "plain text" },
            { "{{x}} and {{ name }}", "1 and Ada" },
            { "{{ missing }}|", "|" },
            { "{{ ratio }} {{ flag }} {{ nothing }}", "2.0 false none" },
            { "{{ items }} {{ row }}", R"([1, "two"] {"a": 3, "b.c": "dot"})" },
            { "{{ row.a }} {{ row['a'] }} {{ items[1] }} {{ items.0 }}", "3 3 two 1" },
            { "{{ items[5] }}{{ items[-1] }}{{ row.z }}", "" },
            { "#{ x } stays", "#{ x } stays" },
            { "{ x } and { {x} }", "{ x } and { {x} }" },
            { "{# note #}a", "a" },
            { "a  {{- x -}}  b", "a1b" },
            { "{% if flag %}yes{% elif x %}x{% else %}no{% endif %}", "x" },
            { "{% if not flag %}on{% endif %}", "on" },
            { "{% for i in items %}[{{ i }}]{% endfor %}", "[1][two]" },
            { "{% for k in row %}{{ k }};{% endfor %}", "a;b.c;" },
            { "{% for k, v in row.items() %}{{ k }}={{ v }} {% endfor %}", "a=3 b.c=dot " },
            { "{% for i in missing %}x{% else %}empty{% endfor %}", "empty" },
            { "{% for i in items %}{% for j in items %}{{ i }}{{ j }},{% endfor %}{% endfor %}",
                "11,1two,two1,twotwo," },
        };
        auto const context = sample_context();
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            auto const rendered = render(c.source, context);
            // The streamed error is evaluated only when the assertion fails, so a successful
            // result never has its error dereferenced here. A failure also ends the whole test,
            // leaving later cases unrun.
            ASSERT_TRUE(rendered.ok()) << *rendered.error;
            EXPECT_EQ(rendered.text, c.text);
        }
    }

    TEST(TemplateRender, ReportsMalformedTemplatesAndUndefinedLookups)
    {
        // Looking inside an undefined name is an error, as with `y.field`, whereas a missing key
        // of an existing map, as `row.z` above, is not. Unpacking `a, b` fails because the
        // elements of `items` are not pairs.
        std::string_view const sources[] = {
            "{{ x ",
            "{{ }}",
            "{{ x | upper }}",
            "{% if x %}open",
            "{% endif %}",
            "{% while x %}{% endwhile %}",
            "{% for in items %}{% endfor %}",
            "{{ y.field }}",
            "{{ y[0] }}",
            "{% for a, b in items %}{% endfor %}",
            "{{ 'unclosed }}",
            "{{ row.keys() }}",
        };
        auto const context = sample_context();
        for (auto const source : sources) {
            SCOPED_TRACE(source);
            auto const rendered = render(source, context);
            EXPECT_FALSE(rendered.ok());
        }
    }

    TEST(TemplateRender, RefusesNestingBombsWithAnError)
    {
        using test_support::nesting_bomb;
        // `source` owns its text because these sources are concatenated at run time; a view would
        // dangle once the temporary string is gone.
        struct Case {
            std::string_view name;
            std::string source;
        };
        // Each entry deepens a different construct. The unclosed blocks must report depth rather
        // than a missing `endif`, and the attribute chain shows that a flat run of `.a` counts as
        // depth too.
        Case const bombs[] = {
            { "if blocks", nesting_bomb("{% if x %}", "deep", "{% endif %}") },
            { "for blocks", nesting_bomb("{% for i in items %}", "deep", "{% endfor %}") },
            { "unclosed blocks", nesting_bomb("{% if x %}", "", "") },
            { "parentheses", "{{ " + nesting_bomb("(", "x", ")") + " }}" },
            { "negations", "{{ " + nesting_bomb("not ", "x", "") + " }}" },
            { "subscripts", "{{ " + nesting_bomb("items[", "0", "]") + " }}" },
            { "attribute chain", "{{ row" + nesting_bomb("", "", ".a") + " }}" },
        };
        auto const context = sample_context();
        for (auto const& bomb : bombs) {
            SCOPED_TRACE(bomb.name);
            auto const rendered = render(bomb.source, context);
            ASSERT_FALSE(rendered.ok());
            EXPECT_EQ(*rendered.error, "the template is nested more than 64 levels deep");
        }
        // The limit leaves room for what people write.
        auto const deep = render(test_support::nested("{% if x %}", "{{ (((row.a))) }}", "{% endif %}", 60), context);
        // Sixty blocks and three parentheses make 63 levels even if counted together, just under
        // 64. Every condition holds because `x` is 1, so the innermost `row.a` gives 3.
        ASSERT_TRUE(deep.ok()) << *deep.error;
        EXPECT_EQ(deep.text, "3");
    }

    TEST(TemplateRender, StopsLoopsThatWouldRunForEver)
    {
        // Twenty nested loops over two items: a million and more bodies from a few hundred bytes.
        auto const source = test_support::nested("{% for i in items %}", "x", "{% endfor %}", 20);
        auto const rendered = render(source, sample_context());
        // The innermost bodies alone number 2^20 = 1048576, which passes the loop bound, while one
        // byte from each stays far below the output bound.
        ASSERT_FALSE(rendered.ok());
        EXPECT_EQ(*rendered.error, "the template's loops run more than 1000000 times");
        // Twelve render 2^13 - 2 bodies in all, well below the bound.
        auto const smaller
            = render(test_support::nested("{% for i in items %}", "x", "{% endfor %}", 12), sample_context());
        ASSERT_TRUE(smaller.ok()) << *smaller.error;
        // Only the innermost body prints, so the text has 2^12 = 4096 characters although the
        // outer bodies count as runs too.
        EXPECT_EQ(smaller.text, std::string(std::size_t { 1 } << 12, 'x'));
        // Nineteen stay within the steps, but their 2^19 bodies of 64 bytes would make 32 MB.
        auto const wide = render(
            test_support::nested("{% for i in items %}", std::string(64, 'w'), "{% endfor %}", 19), sample_context());
        // The size bound is met first: 2^18 innermost bodies of 64 bytes fill exactly 16777216
        // bytes, so the next one exceeds it, after roughly 524000 bodies of all levels.
        ASSERT_FALSE(wide.ok());
        EXPECT_EQ(*wide.error, "the template renders more than 16777216 bytes");
    }

} // namespace
} // namespace platform::template_engine

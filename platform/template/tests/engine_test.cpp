#include <gtest/gtest.h>
#include <platform/template/engine.hpp>

namespace platform::template_engine {
namespace {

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
            ASSERT_TRUE(rendered.ok()) << *rendered.error;
            EXPECT_EQ(rendered.text, c.text);
        }
    }

    TEST(TemplateRender, ReportsMalformedTemplatesAndUndefinedLookups)
    {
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

} // namespace
} // namespace platform::template_engine

/*
 * Builds submitted form values by hand, turns them into a JSON map with form_values_map and
 * compares the written text, so a wrong name, order or quoting fails the case.
 */
#include "tarn_ui/form/form_values_map.hpp"

#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace tarn_ui::form {
namespace {

TEST(FormValuesMap, TurnsEachSubmittedNameIntoStringsNullOrAnArray)
{
    struct Case {
        std::string_view name;
        platform::reactive::FormValues values;
        std::string_view json;
    };
    // The number of texts under a name picks the shape: none gives [], one gives a string or null,
    // two give an array. The text null turns into a JSON null when it stands alone; beside a
    // second text it stays a string.
    Case const cases[] = {
        { "no named control", {}, "{}" },
        { "one text", { { "title", { "Hello" } } }, R"({"title":"Hello"})" },
        { "an empty text stays a string", { { "title", { "" } } }, R"({"title":""})" },
        { "the placeholder's null", { { "model", { "null" } } }, R"({"model":null})" },
        { "never a number or a flag", { { "count", { "12" } }, { "done", { "true" } } },
            R"({"count":"12","done":"true"})" },
        { "two texts in order", { { "flags", { "b", "a" } } }, R"({"flags":["b","a"]})" },
        { "null among several stays a string", { { "flags", { "null", "a" } } }, R"({"flags":["null","a"]})" },
        { "no text at all", { { "scenarios", {} } }, R"({"scenarios":[]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarn_core::json::write(tarn_core::json::Value(form_values_map(c.values))), c.json);
    }
}

} // namespace
} // namespace tarn_ui::form

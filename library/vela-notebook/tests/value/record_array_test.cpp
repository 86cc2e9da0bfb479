/*
 * Checks that find_record_array finds the first array of objects in a parsed JSON document, at the
 * top or nested, and gives a null pointer when there is none.
 */
#include "value/record_array.hpp"

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>

namespace vela_notebook::value {
namespace {

    TEST(FindRecordArray, FindsTheFirstArrayOfObjects)
    {
        struct Case {
            std::string_view json;
            std::optional<std::string_view> found; // the same array, parsed on its own
        };
        // The search goes down into a member before it moves to the next, so the array inside b.c
        // is found before the one in z. An array that starts with an object counts even when a
        // number follows; an empty one does not.
        Case const cases[] = {
            { R"({"a": [{"x": 1}, {"x": 2}]})", R"([{"x": 1}, {"x": 2}])" },
            { R"([1, 2, 3])", std::nullopt },
            { R"({"a": 1, "b": [{"y": true}]})", R"([{"y": true}])" },
            { R"({"b": {"c": [{"deep": 1}]}, "z": [{"later": 1}]})", R"([{"deep": 1}])" },
            { R"([])", std::nullopt },
            { R"([{"first": 1}, 2])", R"([{"first": 1}, 2])" },
            { R"("text")", std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.json);
            auto const json = tarn_core::json::parse(c.json);
            ASSERT_FALSE(json.is_error());
            // The result is a pointer and not a copy, so json has to stay alive until the
            // comparison below.
            auto const* found = find_record_array(json.value());
            if (!c.found) {
                EXPECT_EQ(found, nullptr);
                continue;
            }
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, tarn_core::json::parse(*c.found).value());
        }
    }

} // namespace
} // namespace vela_notebook::value

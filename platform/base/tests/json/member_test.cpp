/*
 * Checks that typed member lookups return the stored value when the kind matches and the caller's
 * fallback otherwise.
 */
#include <platform/base/json/member.hpp>
#include <platform/base/json/parse.hpp>

#include <gtest/gtest.h>

namespace {

using namespace platform::base::json;

TEST(JsonMember, AbsentOrOtherKindReadsAsTheFallback)
{
    auto parsed = parse(R"({"name":"cell","count":2.5,"on":true,"list":[1],"nothing":null})");
    ASSERT_FALSE(parsed.is_error()) << parsed.error().message;
    auto const& message = parsed.value();

    EXPECT_EQ(string_member(message, "name"), "cell");
    EXPECT_EQ(number_member(message, "count"), 2.5);
    EXPECT_TRUE(bool_member(message, "on"));
    ASSERT_NE(member(message, "list"), nullptr);
    EXPECT_TRUE(member(message, "list")->is_array());

    // Each key is tried with the readers whose kind it does not have: "name" skips the string
    // check, while "missing", "nothing" and "list" go through all three.
    for (auto key : { "missing", "nothing", "list", "name", "count", "on" }) {
        SCOPED_TRACE(key);
        auto const* found = member(message, key);
        if (!found || !found->is_string()) {
            EXPECT_EQ(string_member(message, key), "");
        }
        if (!found || !found->is_number()) {
            EXPECT_EQ(number_member(message, key, -7), -7);
        }
        if (!found || !found->is_bool()) {
            // Both fallbacks are tried, since a fixed answer would match one of them.
            EXPECT_TRUE(bool_member(message, key, true));
            EXPECT_FALSE(bool_member(message, key, false));
        }
    }
    // Members of anything but a map are absent.
    EXPECT_EQ(member(Value("text"), "name"), nullptr);
    // "0" is not taken as an array index, which would give 1 instead of 3.
    EXPECT_EQ(number_member(Value(Array { Value(1) }), "0", 3), 3);
}

} // namespace

/*
 * Threads one builder through a chain of entry helpers and compares the finished update map with
 * literal JSON. Each helper call takes the moved builder and its result is assigned back, so the
 * chain has to stay linear until build_mutation consumes the builder. The second test brackets a
 * stored timestamp between two clock readings.
 */
#include <tarn_orm/mutation/entries.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <gtest/gtest.h>
#include <support/json.hpp>
#include <test_support/result.hpp>
#include <test_support/time_zone.hpp>

#include <array>

namespace {

using tarn_orm::mutation::MutationBuilder;
using tarn_orm::testing::map_of_json;

TEST(MutationEntries, AddSetAndIncrementEntries)
{
    auto builder = tarn_orm::mutation::set_status_entry(MutationBuilder(), "Archived");
    builder = tarn_orm::mutation::set_field_entry(std::move(builder), "file_path", "/a.vela");
    builder = tarn_orm::mutation::set_field_entry(std::move(builder), "final_points", 5U);
    builder = tarn_orm::mutation::increment_field_entry(std::move(builder), "execution_count");
    // Two calls still give "version":1 under $inc, so the entry is set to 1 and not added up.
    builder = tarn_orm::mutation::set_version_entry(std::move(builder));
    builder = tarn_orm::mutation::set_version_entry(std::move(builder));
    // Just the overlap is copied: "missing" has no value in the source map and leaves no entry,
    // and "other" is in the map but not requested.
    std::array<std::string_view, 3> const columns { "name", "email", "missing" };
    builder = tarn_orm::mutation::copy_field_entries(
        std::move(builder), columns, map_of_json(R"({"email":"a@b","other":1,"name":"N"})"));
    auto const mutation = tarn_orm::mutation::build_mutation(std::move(builder));
    EXPECT_EQ(mutation.updates,
        map_of_json(R"({"status":"Archived","file_path":"/a.vela","final_points":5,"name":"N","email":"a@b",)"
                    R"("$inc":{"execution_count":1,"version":1}})"));
}

TEST(MutationEntries, CurrentTimeIsTheStoredUtcForm)
{
    test_support::ScopedTimeZone const zone("UTC-8"); // a local time written there would be 8 hours off
    auto const before = tarn_core::datetime::DateTime::now();
    auto const mutation
        = tarn_orm::mutation::build_mutation(tarn_orm::mutation::set_updated_at_entry(MutationBuilder()));
    auto const after = tarn_core::datetime::DateTime::now();
    auto const* text = mutation.updates.find("updated_at");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->is_string());
    auto const stored = TARN_ASSERT_OK(tarn_core::datetime::DateTime::parse(text->as_string()));
    EXPECT_LE(stored.unix_seconds(), after.unix_seconds());
    // One second of slack is allowed at the lower end: with before at 100, a stored 99 passes,
    // while a shift of 8 hours (28800 seconds) breaks one of the two bounds.
    EXPECT_GE(stored.unix_seconds() + 1, before.unix_seconds());
}

} // namespace

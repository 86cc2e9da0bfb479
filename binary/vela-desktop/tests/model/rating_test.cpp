/*
 * Covers the rating model's path from counter map to stored row. read_map fills the counters from
 * numbers or numeric text and reports bad text as entries, while owner, date and version cannot be
 * changed that way. create takes an optional moment, whose local day becomes the rating date.
 * validate_before_insert checks the id and looks the user up, and insert writes nothing until that
 * check passes. The database test therefore stores a user first and sends a failing rating before
 * a valid one.
 */
#include <vela_engine/model/rating.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>
#include <support/model_maps.hpp>
#include <test_support/result.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using vela_engine::model::rating::Rating;
using vela_engine::testing::Entries;
using vela_engine::testing::entries_of;
using vela_engine::testing::map_of;

TEST(Rating, ReadsCounterMaps)
{
    struct Case {
        std::string_view name;
        std::string_view map;
        Entries entries;
        std::function<void(Rating const&, Rating const&)> check; // (before, after)
    };
    // Compares whole serialized maps, so a change in a field the case does not mention is caught
    // too.
    auto const unchanged = [](Rating const& b, Rating const& a) { EXPECT_EQ(a.serialize(), b.serialize()); };
    // Numbers and text that do not fit are treated differently. 4294967296 is 2 to the power of
    // 32, one above the largest unsigned 32-bit value: as a number it is skipped without an entry,
    // as text it is reported, and the 64-bit input_tokens takes it. Likewise 1.5, true and null
    // leave integer counters alone in silence, while "1 2" and an empty float text produce
    // entries. A leading plus sign is accepted, so "+12" gives 12.
    Case const cases[] = {
        { "empty map", "{}", { { "data", "should be nonempty" } }, unchanged },
        { "only unknown keys", R"({"unknown":1})", {}, unchanged },
        { "the thirteen counters",
            R"({"num_projects":1,"num_qualified_projects":2,"num_tasks":3,"num_qualified_tasks":4,)"
            R"("estimated_manhours":5,"actual_manhours":6,"total_points":7,"input_tokens":8,"output_tokens":9,)"
            R"("total_tokens":10,"execution_count":11,"total_execution_time":12.5,"usage_duration":13,)"
            R"("user_id":"01234567-89ab-7def-8123-456789abcdef","rating_date":"2020-01-01","version":4})",
            {},
            [](Rating const& b, Rating const& a) {
                // The counters get distinct values, 1 to 13 with 12.5 for the twelfth, so two
                // swapped fields cannot go unnoticed.
                EXPECT_EQ(a.num_projects, 1U);
                EXPECT_EQ(a.num_qualified_projects, 2U);
                EXPECT_EQ(a.num_tasks, 3U);
                EXPECT_EQ(a.num_qualified_tasks, 4U);
                EXPECT_EQ(a.estimated_manhours, 5U);
                EXPECT_EQ(a.actual_manhours, 6U);
                EXPECT_EQ(a.total_points, 7U);
                EXPECT_EQ(a.input_tokens, 8U);
                EXPECT_EQ(a.output_tokens, 9U);
                EXPECT_EQ(a.total_tokens, 10U);
                EXPECT_EQ(a.execution_count, 11U);
                EXPECT_EQ(a.total_execution_time, 12.5F);
                EXPECT_EQ(a.usage_duration, 13U);
                // user_id, rating_date and version were in the same map, yet they keep their old
                // values and produce no entries.
                EXPECT_EQ(a.user_id, b.user_id);
                EXPECT_EQ(a.rating_date, b.rating_date);
                EXPECT_EQ(a.version, b.version);
            } },
        { "signed text", R"({"num_tasks":"+12"})", {},
            [](Rating const&, Rating const& a) { EXPECT_EQ(a.num_tasks, 12U); } },
        { "text with a letter", R"({"num_tasks":"1 2"})", { { "num_tasks", "invalid digit found in string: `1 2`" } },
            unchanged },
        { "32-bit number too large", R"({"num_tasks":4294967296})", {}, unchanged },
        { "32-bit text too large", R"({"num_tasks":"4294967296"})",
            { { "num_tasks", "number too large to fit in target type: `4294967296`" } }, unchanged },
        { "64-bit text in range", R"({"input_tokens":"4294967296"})", {},
            [](Rating const&, Rating const& a) { EXPECT_EQ(a.input_tokens, 4294967296U); } },
        { "fraction, boolean and null", R"({"num_tasks":1.5,"input_tokens":true,"usage_duration":null})", {},
            unchanged },
        { "float text", R"({"total_execution_time":"1.5"})", {},
            [](Rating const&, Rating const& a) { EXPECT_EQ(a.total_execution_time, 1.5F); } },
        { "empty float text", R"({"total_execution_time":""})",
            { { "total_execution_time", "cannot parse float from empty string: ``" } }, unchanged },
        { "trimmed name", R"({"name":" day "})", {}, [](Rating const&, Rating const& a) { EXPECT_EQ(a.name, "day"); } },
        { "nil id", R"({"id":"00000000-0000-0000-0000-000000000000"})", {}, unchanged },
        { "urn id", R"({"id":"urn:uuid:01234567-89ab-7def-8123-456789abcdef"})", {},
            [](Rating const&, Rating const& a) {
                EXPECT_EQ(a.id.to_string(), "01234567-89ab-7def-8123-456789abcdef");
            } },
        { "extra replaced whole", R"({"extra":{"a":1}})", {},
            [](Rating const&, Rating const& a) { EXPECT_EQ(a.extra, map_of(R"({"a":1})")); } },
        { "empty extra", R"({"extra":{}})", {}, unchanged },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Rating::create();
        // The old entry shows whether extra was replaced or kept: {"a":1} drops it, {} leaves it.
        before.extra = map_of(R"({"old":1})");
        auto after = before;
        EXPECT_EQ(entries_of(after.read_map(map_of(c.map))), c.entries);
        c.check(before, after);
    }
}

TEST(Rating, SerializesTwentyThreeColumns)
{
    // 23:59:59 UTC is already the next day one hour east; a fixed moment keeps the date from changing mid-test.
    tarn_core::datetime::DateTime const moment(1718841599, 0, 3600);
    auto rating = Rating::create(moment);
    // JSON has no number for NaN; serialize is expected to write null instead.
    rating.total_execution_time = std::numeric_limits<float>::quiet_NaN();
    auto const map = rating.serialize();
    ASSERT_EQ(map.size(), 23U);
    for (auto const& column : Rating::definition("").columns)
        EXPECT_TRUE(map.contains(column.name)) << column.name;
    EXPECT_TRUE(map.find("total_execution_time")->is_null());
    // The date follows the moment's own offset: 23:59:59 plus 3600 seconds is 00:59:59 on 20 June.
    // created_at below is written in UTC and stays on 19 June.
    EXPECT_EQ(map.find("rating_date")->as_string(), "2024-06-20");
    EXPECT_EQ(map.find("created_at")->as_string(), "2024-06-19 23:59:59.000000");
    EXPECT_EQ(map.find("status")->as_string(), "Active");
}

TEST(Rating, TotalExecutionTimeIsTheOneCounterWithoutDefault)
{
    auto const columns = Rating::definition("").columns;
    ASSERT_EQ(columns.size(), 23U);
    // Positions 6 to 18 inclusive are thirteen columns. The equality in the loop requires a
    // default on the others and its absence on total_execution_time.
    for (std::size_t index = 6; index <= 18; ++index) {
        SCOPED_TRACE(columns[index].name);
        EXPECT_TRUE(columns[index].extra.contains("editable"));
        EXPECT_EQ(columns[index].default_value.has_value(), columns[index].name != "total_execution_time");
    }
    EXPECT_TRUE(columns[4].extra.contains("read_only"));
    EXPECT_TRUE(columns[5].extra.contains("read_only"));
}

TEST(Rating, CheckBeforeInsertionLooksTheUserUp)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto user = vela_engine::model::user::User::create();
    user.device_id = "device-1";
    // With one user stored, a nonexistent finding below comes from the id itself, not from an
    // empty table.
    TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().user(), user.serialize()));

    // A new rating has a nil user, which gives two findings: nil, and not found.
    auto orphan = Rating::create();
    EXPECT_EQ(entries_of(TARN_ASSERT_OK(orphan.validate_before_insert(fixture.tables()))),
        (Entries { { "user_id", "it should not be nil" }, { "user_id", "it is a nonexistent value" } }));
    orphan.id = {};
    // This user id is not nil, so the nil finding goes away while the lookup still fails; the
    // rating id cleared above adds its own finding.
    orphan.user_id = tarn_core::uuid::Uuid::now_v7();
    EXPECT_EQ(entries_of(TARN_ASSERT_OK(orphan.validate_before_insert(fixture.tables()))),
        (Entries { { "id", "should not be a default value" }, { "user_id", "it is a nonexistent value" } }));
    auto const refused = orphan.insert(fixture.tables());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "constraints check failed");

    auto rating = Rating::create(tarn_core::datetime::DateTime(1718841599, 0, 3600));
    rating.user_id = user.id;
    TARN_ASSERT_OK(rating.insert(fixture.tables()));
    // Plain SQL shows the stored text without going through decoding. One row also means that the
    // refused orphan was not written.
    auto const rows = fixture.fetch("SELECT user_id, rating_date FROM rating;");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].value(0).as_text(), user.id.to_string());
    EXPECT_EQ(rows[0].value(1).as_text(), "2024-06-20");
}

} // namespace

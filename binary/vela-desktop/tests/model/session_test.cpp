/*
 * Tests how a session turns into a column map, what its column list declares, and what an insert
 * demands and stores. The first two tests work on the model alone. The last one adds a database
 * fixture, lets a session without an id be refused, gives the same object an id and inserts it.
 * From that one insert it then checks the logged events and the row fetched with SQL.
 */
#include <vela_engine/model/session.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>
#include <test_support/result.hpp>

namespace {

using vela_engine::model::session::Session;

TEST(Session, SerializesAllSeventeenColumns)
{
    Session session;
    session.id = tarn_core::uuid::Uuid::now_v7();
    session.device_id = "device-1";
    // 1740809100 is 06:05:00 UTC on 2025-03-01; with the offset of 28800 seconds the local clock
    // reads 14:05. The serialised text keeps the UTC time and writes the zero fraction with six
    // digits.
    session.start_time = tarn_core::datetime::DateTime(1740809100, 0, 28800); // a whole second
    session.total_execution_time = 2.5F;
    auto const map = session.serialize();
    ASSERT_EQ(map.size(), 17U);
    for (auto const& column : Session::definition().columns)
        EXPECT_TRUE(map.contains(column.name)) << column.name;
    EXPECT_EQ(map.find("start_time")->as_string(), "2025-03-01 06:05:00.000000");
    EXPECT_EQ(map.find("extra")->as_map(), tarn_core::json::Map {});
    EXPECT_EQ(map.find("total_execution_time")->as_number().text(), "2.5");
    EXPECT_EQ(map.find("device_id")->as_string(), "device-1");
}

TEST(Session, ColumnListMarksTheDeviceReadOnlyAndTheCountersGenerated)
{
    auto const columns = Session::definition().columns;
    ASSERT_EQ(columns.size(), 17U);
    EXPECT_EQ(columns.front().name, "id");
    EXPECT_EQ(columns.back().name, "version");
    for (auto const& column : columns)
        EXPECT_EQ(column.not_null, column.name == "id" || column.name == "device_id") << column.name;
    // Index 4 is device_id and index 12 is total_execution_time, found by position, so a column
    // added before them shifts these checks.
    EXPECT_TRUE(columns[4].extra.contains("read_only"));
    EXPECT_FALSE(columns[4].default_value.has_value());
    EXPECT_TRUE(columns[12].extra.contains("generated"));
    EXPECT_FALSE(columns[12].default_value.has_value());
    EXPECT_FALSE(columns[12].extra.contains("default"));
}

TEST(Session, NilIdIsRefusedAtInsertion)
{
    vela_engine::testing::DatabaseFixture fixture;
    Session session;
    session.device_id = "device-1";
    auto const check = session.validate_before_insert();
    ASSERT_EQ(check.entries().size(), 1U);
    EXPECT_EQ(check.entries()[0].field, "id");
    EXPECT_EQ(check.entries()[0].error.message(), "should not be a default value");
    auto const refused = session.insert(fixture.tables());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "constraints check failed");
    EXPECT_TRUE(fixture.take_statements().empty()); // not even the table was touched

    session.id = tarn_core::uuid::Uuid::now_v7();
    EXPECT_TRUE(session.validate_before_insert().is_success());
    // Opened after the refused attempt, so the captured events come from the accepted insert.
    tarn_core::trace::CaptureSink capture;
    TARN_ASSERT_OK(session.insert(fixture.tables()));
    // The device id is a credential: the logged statement hides it.
    auto const events = capture.events_of("tarn_core::model::hook");
    // An empty list would let the loop below pass without checking a field.
    ASSERT_FALSE(events.empty());
    for (auto const& event : events) {
        for (auto const& [name, value] : event.fields)
            EXPECT_EQ(value.find("device-1"), std::string::npos) << name << ": " << value;
    }
    auto const rows = fixture.fetch("SELECT device_id, status, start_time FROM session;");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].value(0).as_text(), "device-1");
    EXPECT_EQ(rows[0].value(1).as_text(), "Active");
    EXPECT_EQ(rows[0].value(2).as_text(), tarn_core::datetime::format_datetime_micros(session.start_time));
}

} // namespace

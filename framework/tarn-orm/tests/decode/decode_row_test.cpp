/*
 * Pins how driver rows turn into JSON maps and how single columns are read as UUIDs, string lists
 * and maps. The rows are built in memory by small helpers, so no database is opened. Whole-row
 * decoding chooses a reading from the declared column type and fails as a unit, while the
 * single-column readers have their own defaults for NULL and missing columns. Failure tests also
 * check the trace events, which needs the capture sink to exist before the call under test.
 */
#include <tarn_orm/decode/decode_row.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/json.hpp>
#include <test_support/result.hpp>
#include <test_support/time_zone.hpp>

#include <memory>

namespace {

using tarn_orm::driver::Blob;
using tarn_orm::driver::ColumnInfo;
using tarn_orm::driver::ColumnList;
using tarn_orm::driver::Row;
using tarn_orm::driver::SqlValue;
using tarn_orm::testing::json_of;
using test_support::ScopedTimeZone;

SqlValue text(std::string value)
{
    return SqlValue(std::move(value));
}

// A view made from a plain string literal ends at the first NUL, so bytes passed that way cannot
// include one.
SqlValue blob(std::string_view bytes)
{
    Blob made;
    for (char const byte : bytes)
        made.bytes.push_back(static_cast<std::byte>(byte));
    return SqlValue(std::move(made));
}

// Values belong to columns by position, so both lists must have the same length and order.
Row row_of(std::vector<ColumnInfo> columns, std::vector<SqlValue> values)
{
    return Row(std::make_shared<ColumnList const>(std::move(columns)), std::move(values));
}

// One column named "c" of the declared type holding `value`.
Row single(std::optional<std::string> declared_type, SqlValue value)
{
    return row_of({ { "c", std::move(declared_type) } }, { std::move(value) });
}

TEST(DecodeRow, ValuesByColumnKind)
{
    // In this POSIX notation the sign is reversed: UTC-8 lies eight hours east of UTC, hence the
    // +0800 in the expected values. A DATETIME without an offset is taken as UTC, so 06:05:09
    // becomes 14:05:09. With +01:00 the same clock time is 05:05:09 UTC and becomes 13:05:09.
    ScopedTimeZone const zone("UTC-8");
    struct Case {
        // nullopt is a column with no declared type, which is decoded by what the value itself
        // holds.
        std::optional<std::string> type;
        SqlValue value;
        std::string_view json; // the map of the row; "{}" when the column is left out
    };
    // NULL, empty values, empty JSON containers and infinity leave the column out. Bracketed text
    // becomes JSON only if it parses. A blob is tried as JSON first; otherwise 16 bytes read as a
    // UUID and other lengths as a list of byte numbers. The 16-byte blob in braces is the
    // exception: it fails as JSON, yet still becomes a byte list and not a UUID. TIME drops an
    // offset without shifting the clock, and 2440587.5 is the Julian day of the Unix epoch.
    Case const cases[] = {
        { "TEXT", SqlValue(), "{}" },
        { "TEXT", text(""), "{}" },
        { "TEXT", text("[]"), "{}" },
        { "TEXT", text("{}"), "{}" },
        { "BLOB", blob(""), "{}" },
        { "BLOB", blob("[]"), "{}" },
        { "BLOB", blob(R"({"a":1})"), R"({"c":{"a":1}})" },
        { "TEXT", text("null"), R"({"c":"null"})" },
        { "TEXT", text("[null]"), R"({"c":[null]})" },
        { "TEXT", text("[a"), R"({"c":"[a"})" },
        { "TEXT", text("[a}"), R"({"c":"[a}"})" },
        { "TEXT", text("[urgent]"), R"({"c":"[urgent]"})" }, // bracketed text that is no JSON stays text
        { "TEXT", text("{draft}"), R"({"c":"{draft}"})" },
        { "BLOB", blob("{not json}"), R"({"c":[123,110,111,116,32,106,115,111,110,125]})" },
        { "BLOB", blob("0123456789abcdef"), R"({"c":"30313233-3435-3637-3839-616263646566"})" },
        { "BLOB", blob("0123456789abcde"), R"({"c":[48,49,50,51,52,53,54,55,56,57,97,98,99,100,101]})" },
        { "BLOB", blob("{123456789abcde}"), R"({"c":[123,49,50,51,52,53,54,55,56,57,97,98,99,100,101,125]})" },
        { "REAL", SqlValue(std::numeric_limits<double>::infinity()), "{}" },
        { "REAL", SqlValue(0.0), R"({"c":0})" },
        { "REAL", SqlValue(0.1), R"({"c":0.1})" },
        { "BOOLEAN", text("true"), R"({"c":false})" },
        { "BOOLEAN", SqlValue(std::int64_t { 2 }), R"({"c":true})" },
        { "BOOLEAN", SqlValue(std::int64_t { 0 }), R"({"c":false})" },
        { "VARCHAR(36)", text(R"({"k":"v"})"), R"({"c":{"k":"v"}})" },
        { std::nullopt, text(R"({"k":"v"})"), R"({"c":{"k":"v"}})" },
        { "NUMERIC", SqlValue(3.5), R"({"c":3.5})" },
        { std::nullopt, SqlValue(std::int64_t { 42 }), R"({"c":42})" },
        { "BIGINT", text("12abc"), R"({"c":12})" },
        { "FLOATING POINT", SqlValue(2.9), R"({"c":2})" },
        { "DOUBLE PRECISION", SqlValue(std::int64_t { 2 }), R"({"c":2})" },
        { "DATE", text("2025-03-01"), R"({"c":"2025-03-01"})" },
        { "TIME", text("07:08"), R"({"c":"07:08:00"})" },
        { "TIME", text("07:08:09.5"), R"({"c":"07:08:09.500"})" },
        { "TIME", text("07:08:09.000001"), R"({"c":"07:08:09.000001"})" },
        { "TIME", text("07:08:09+02:00"), R"({"c":"07:08:09"})" },
        { "TIME", text("07:08Z"), R"({"c":"07:08:00"})" },
        { "DATETIME", text("2025-03-01 06:05:09"), R"({"c":"2025-03-01 14:05:09.000000 +0800"})" },
        { "DATETIME", text("2025-03-01 06:05:09.123456"), R"({"c":"2025-03-01 14:05:09.123456 +0800"})" },
        { "DATETIME", text("2025-03-01T06:05:09+01:00"), R"({"c":"2025-03-01 13:05:09.000000 +0800"})" },
        { "DATETIME", text("2025-03-01 06:05"), R"({"c":"2025-03-01 14:05:00.000000 +0800"})" },
        { "TIMESTAMP", SqlValue(std::int64_t { 0 }), R"({"c":"1970-01-01 08:00:00.000000 +0800"})" },
        { "DATETIME", SqlValue(2440587.5), R"({"c":"1970-01-01 08:00:00.000000 +0800"})" },
    };
    for (auto const& c : cases) {
        // Many cases share a type, so the trace adds the value to tell which one failed.
        SCOPED_TRACE(c.type.value_or("(none)") + " " + c.value.as_text());
        auto const decoded = TARN_ASSERT_OK(tarn_orm::decode::decode_row(single(c.type, c.value)));
        EXPECT_EQ(tarn_core::json::Value(decoded), json_of(c.json));
    }
}

// Upper case sorts before lower case in byte order, which puts Name ahead of id.
TEST(DecodeRow, KeysInByteOrderAndTheLaterOfTwoNamesWins)
{
    // Both names occur twice. The second id replaces "a" with "b", but the second Name is NULL and
    // is skipped, so it does not erase the earlier "N".
    auto const row = row_of(
        { { "version", "INTEGER" }, { "id", "TEXT" }, { "Name", "TEXT" }, { "id", "TEXT" }, { "Name", "TEXT" } },
        { SqlValue(std::int64_t { 1 }), text("a"), text("N"), text("b"), SqlValue() });
    auto const decoded = TARN_ASSERT_OK(tarn_orm::decode::decode_row(row));
    // Collected in iteration order, so the order itself is tested and not just the content.
    std::vector<std::string> keys;
    for (auto const& entry : decoded)
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string> { "Name", "id", "version" }));
    EXPECT_EQ(tarn_core::json::Value(decoded), json_of(R"({"Name":"N","id":"b","version":1})"));
    // A row holding nothing but NULLs is a success with an empty map, not an error.
    EXPECT_TRUE(TARN_ASSERT_OK(
        tarn_orm::decode::decode_row(row_of({ { "a", "TEXT" }, { "b", std::nullopt } }, { SqlValue(), SqlValue() })))
                    .empty());
}

TEST(DecodeRow, AFailedReadingFailsTheRow)
{
    struct Case {
        std::string type;
        SqlValue value;
        // The full text names the column; `source` below is the inner reason alone.
        std::string_view message;
        std::string_view source;
    };
    // 2025-02-30 has the right shape but is no real day, so it fails on range and not on
    // characters. A DATETIME needs a time part, and the format that decoding writes, with its
    // space before +0800, is not accepted as input. In "a\xff" the bad byte is at index 1,
    // counting from zero.
    Case const cases[] = {
        { "DATE", text("2025-03"), "error occurred while decoding column c: premature end of input",
            "premature end of input" },
        { "DATE", text("2025-02-30"), "error occurred while decoding column c: input is out of range",
            "input is out of range" },
        { "DATE", text("2025-03-01x"), "error occurred while decoding column c: trailing input", "trailing input" },
        { "DATE", text("2025/03/01"), "error occurred while decoding column c: input contains invalid characters",
            "input contains invalid characters" },
        { "TIME", text("7:08"), "error occurred while decoding column c: invalid time: 7:08", "invalid time: 7:08" },
        { "DATETIME", text("2025-03-01"), "error occurred while decoding column c: invalid datetime: 2025-03-01",
            "invalid datetime: 2025-03-01" },
        { "DATETIME", text("2025-03-01 14:05:09.000000 +0800"),
            "error occurred while decoding column c: invalid datetime: 2025-03-01 14:05:09.000000 +0800",
            "invalid datetime: 2025-03-01 14:05:09.000000 +0800" },
        { "DATETIME", blob("x"), "error occurred while decoding column c: invalid datetime: x", "invalid datetime: x" },
        { "TEXT", text("a\xff"), "error occurred while decoding column c: invalid UTF-8 from byte 1",
            "invalid UTF-8 from byte 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.as_text());
        // A new sink for each case keeps the count below at one event per failed row.
        tarn_core::trace::CaptureSink capture;
        // The first column is readable, which shows that one bad column discards the whole row and
        // not just its own entry.
        auto const row = row_of({ { "a", "TEXT" }, { "c", c.type } }, { text("kept?"), c.value });
        auto const decoded = tarn_orm::decode::decode_row(row);
        ASSERT_TRUE(decoded.is_error());
        EXPECT_EQ(decoded.error().message(), c.message);
        // Must stop the test here, because the next line dereferences the source.
        ASSERT_NE(decoded.error().source(), nullptr);
        EXPECT_EQ(decoded.error().source()->message(), c.source);
        auto const events = capture.events_of("tarn_orm::decode");
        ASSERT_EQ(events.size(), 1U);
        // A failed row is logged as an error, while the single-column readers below log a warning.
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"), "fail to decode the `c` field");
    }
}

// Matching ignores case, as bool, Boolean and date show.
TEST(DecodeRow, ColumnKindsFromDeclaredTypes)
{
    struct Case {
        std::optional<std::string> type;
        std::string_view kind;
    };
    // FLOATING POINT counts as INTEGER because POINT contains INT, in line with SQLite's own
    // affinity rules; that is why 2.9 decodes to 2 in the value test above. The kind "NULL" covers
    // a missing type and types that fit no other kind, such as NUMERIC or JSON. It does not mean
    // that the value is NULL.
    Case const cases[] = {
        { "INT8", "INTEGER" },
        { "bool", "BOOLEAN" },
        { "Boolean", "BOOLEAN" },
        { "date", "DATE" },
        { "TIME", "TIME" },
        { "timestamp", "DATETIME" },
        { "VARCHAR(20)", "TEXT" },
        { "CLOB", "TEXT" },
        { "BLOB", "BLOB" },
        { "DOUBLE PRECISION", "REAL" },
        { "FLOATING POINT", "INTEGER" },
        { "NUMERIC", "NULL" },
        { "DECIMAL(10,2)", "NULL" },
        { "JSON", "NULL" },
        { std::nullopt, "NULL" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type.value_or("(none)"));
        EXPECT_EQ(tarn_orm::decode::column_kind(c.type), c.kind);
    }
}

TEST(DecodeColumns, UuidColumns)
{
    // Upper-case digits are accepted and come back in lower case.
    auto const upper = TARN_ASSERT_OK(
        tarn_orm::decode::decode_uuid_column(single("TEXT", text("0190C6E2-0000-7000-8000-00000000000A")), "c"));
    EXPECT_EQ(upper.to_string(), "0190c6e2-0000-7000-8000-00000000000a");
    auto const urn = TARN_ASSERT_OK(tarn_orm::decode::decode_uuid_column(
        single("TEXT", text("urn:uuid:0190c6e2-0000-7000-8000-00000000000a")), "c"));
    EXPECT_EQ(urn, upper);
    // SQL NULL and a column that is not in the row both read as the nil UUID, without an error.
    EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::decode::decode_uuid_column(single("TEXT", SqlValue()), "c")).is_nil());
    EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::decode::decode_uuid_column(single("TEXT", text("x")), "other")).is_nil());

    // Created after the successful reads, so that just the failure below can be counted.
    tarn_core::trace::CaptureSink capture;
    // Empty text is not treated like NULL: it has to parse as a UUID and fails.
    auto const empty = tarn_orm::decode::decode_uuid_column(single("TEXT", text("")), "c");
    ASSERT_TRUE(empty.is_error());
    EXPECT_TRUE(empty.error().message().starts_with("fail to decode the `c` field: ")) << empty.error().message();
    // The reason is already part of the message, so no separate source is kept. Row decoding
    // differs and does keep one.
    EXPECT_EQ(empty.error().source(), nullptr);
    auto const events = capture.events_of("tarn_orm::decode");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
}

TEST(DecodeColumns, StringListAndMapColumns)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::decode::decode_string_list_column(single("TEXT", text(R"(["a","b"])")), "c")),
        (List { "a", "b" }));
    // A JSON string, as opposed to an array, is split at its commas.
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::decode::decode_string_list_column(single("TEXT", text(R"("a,b")")), "c")),
        (List { "a", "b" }));
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::decode::decode_string_list_column(single("TEXT", text("{}")), "c")), List {});
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::decode::decode_string_list_column(single("TEXT", text("[]")), "c")), List {});
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::decode::decode_string_list_column(single("TEXT", SqlValue()), "c")), List {});
    // The text in c is not valid JSON, but the column asked for is x, which is absent, so the
    // default is returned.
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::decode::decode_string_list_column(single("TEXT", text("a")), "x")), List {});
    // The same a,b without JSON quotes is an error; the comma split applies to a decoded JSON
    // string, not to raw text.
    auto const bare = tarn_orm::decode::decode_string_list_column(single("TEXT", text("a,b")), "c");
    ASSERT_TRUE(bare.is_error());
    EXPECT_TRUE(bare.error().message().starts_with("error occurred while decoding column c: invalid JSON"))
        << bare.error().message();

    // NULL and empty `extra` columns read as the empty map.
    for (auto const& value : { SqlValue(), text(""), text("[1]") }) {
        // The third value is valid JSON but an array, and it also gives an empty map instead of an
        // error.
        SCOPED_TRACE(value.as_text());
        EXPECT_TRUE(TARN_ASSERT_OK(tarn_orm::decode::decode_map_column(single("TEXT", value), "c")).empty());
    }
    EXPECT_EQ(tarn_core::json::Value(
                  TARN_ASSERT_OK(tarn_orm::decode::decode_map_column(single("TEXT", text(R"({"k":1})")), "c"))),
        json_of(R"({"k":1})"));
}

TEST(DecodeColumns, ColumnDecodeErrorsNameTheField)
{
    ScopedTimeZone const zone("UTC-8");
    tarn_core::trace::CaptureSink capture;
    auto const row = single("DATETIME", SqlValue());
    // The value comes from column c, but the error names created_at, since the name is taken from
    // the argument. A NULL is read as empty text here, so the message ends right after "invalid
    // datetime: ". quoted_index puts the name in double quotes, unlike the bare name in row
    // errors.
    auto reading = tarn_orm::decode::read_datetime(*row.value_of("c"), tarn_orm::decode::quoted_index("created_at"));
    ASSERT_TRUE(reading.is_error());
    auto const error = tarn_orm::decode::column_decode_error("created_at", reading.release_error());
    EXPECT_EQ(error.message(),
        "fail to decode the `created_at` field: error occurred while decoding column \"created_at\": invalid "
        "datetime: ");
    EXPECT_EQ(error.source(), nullptr);
    // Looking up a missing column directly is an error; the defaults seen in the tests above come
    // from the typed readers.
    auto lookup = tarn_orm::decode::column_value(row, "extra");
    ASSERT_TRUE(lookup.is_error());
    EXPECT_EQ(tarn_orm::decode::column_decode_error("extra", lookup.release_error()).message(),
        "fail to decode the `extra` field: no column found for name: extra");
    auto const events = capture.events_of("tarn_orm::decode");
    // Two failures leave two events, so none of them is logged twice on its way through reading
    // and wrapping.
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
}

} // namespace

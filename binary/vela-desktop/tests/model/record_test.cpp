/*
 * Exercises the record of a cell's execution: how it is filled, hashed, serialized and decoded.
 * fill_execution takes the session, the cell, its input and its output, stores their texts, adds
 * to the run count and total time, and leaves an integrity digest of the stored content. serialize
 * turns the record into a column map for insertion, and decode_row rebuilds it from a row by
 * column name. Small helpers build the nested values, and two fixed ids serve the tests that fill
 * a record.
 */
#include <vela_engine/model/record.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/schema/input.hpp>

#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>
#include <test_support/result.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using vela_engine::model::record::Record;
using vela_notebook::cell::CellInput;
using vela_notebook::cell::Output;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

// Meant for valid literals: value() is called without looking at whether parse succeeded.
tarn_core::uuid::Uuid uuid_of(std::string_view text)
{
    return tarn_core::uuid::Uuid::parse(text).value();
}

auto const session = uuid_of("00000000-0000-7000-8000-000000000001");
auto const cell = uuid_of("00000000-0000-7000-8000-000000000002");

// Gives outputs a fixed media type and a run time of 1500000000 nanoseconds, so tests can expect
// 1.5 seconds; a test that needs another duration overwrites the field afterwards.
Output output_of(Value data, Dict extra = {})
{
    Output output;
    output.data = std::move(data);
    output.media_type = vela_notebook::media::MediaType::Text;
    output.execution_time = std::chrono::nanoseconds(1500000000);
    output.extra = std::move(extra);
    return output;
}

// Takes the list by value because the values are moved out of it while the dictionary is filled.
Dict dict_of(std::vector<std::pair<std::string, Value>> entries)
{
    Dict dict;
    for (auto& [key, value] : entries)
        dict.insert(key, std::move(value));
    return dict;
}

TEST(Record, NewRecordHoldsTheColumnDefaults)
{
    auto const record = Record::create();
    EXPECT_EQ(record.id.version(), 7U);
    EXPECT_EQ(record.status, "Active");
    EXPECT_EQ(record.execution_count, 0U);
    EXPECT_TRUE(record.integrity.empty());
    EXPECT_TRUE(record.extra.empty());
    EXPECT_LE(record.created_at, record.updated_at);
}

TEST(Record, FillsFromTheOutputDataAndExtraFields)
{
    struct Case {
        std::string_view name;
        Value data;
        Dict extra;
        std::string_view mime_type;
        std::string_view content;
        std::string_view raw_text;
        std::string_view model;
        std::uint64_t input_tokens;
    };
    // Content and MIME type come from a dictionary in the output's data; plain text data is not
    // mistaken for a MIME type, even when it reads text/html. A MIME type without a slash is
    // dropped, bytes content is stored in Base64 (abc becomes YWJj), and a number is not turned
    // into text. For tokens the extra fields go first: 12 beats the 7 in the data, -3 falls back
    // to 7, and a -3 in the data or the text "12" counts as 0.
    Case const cases[] = {
        { "plain text data", Value(std::string("text/html")), {}, "", "", "", "", 0 },
        { "resource",
            Value(dict_of(
                { { "mime_type", Value(std::string("text/html")) }, { "content", Value(std::string("<p>")) } })),
            {}, "text/html", "<p>", "", "", 0 },
        { "no slash in the MIME type", Value(dict_of({ { "mime_type", Value(std::string("html")) } })), {}, "", "", "",
            "", 0 },
        { "bytes content",
            Value(dict_of({ { "content", Value(vela_notebook::value::Bytes(std::string_view("abc"))) } })), {}, "",
            "YWJj", "", "", 0 },
        { "number content", Value(dict_of({ { "content", Value(std::int64_t { 5 }) } })), {}, "", "", "", "", 0 },
        { "extra texts", Value(),
            dict_of({ { "raw_text", Value(std::string("hi")) }, { "model", Value(std::string("glm")) } }), "", "", "hi",
            "glm", 0 },
        { "extra tokens win", Value(dict_of({ { "input_tokens", Value(std::int64_t { 7 }) } })),
            dict_of({ { "input_tokens", Value(std::int64_t { 12 }) } }), "", "", "", "", 12 },
        { "negative extra tokens fall back to the data",
            Value(dict_of({ { "input_tokens", Value(std::int64_t { 7 }) } })),
            dict_of({ { "input_tokens", Value(std::int64_t { -3 }) } }), "", "", "", "", 7 },
        { "negative data tokens count 0", Value(dict_of({ { "input_tokens", Value(std::int64_t { -3 }) } })), {}, "",
            "", "", "", 0 },
        { "token texts count 0", Value(dict_of({ { "input_tokens", Value(std::string("12")) } })),
            dict_of({ { "input_tokens", Value(std::string("12")) } }), "", "", "", "", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record per case keeps the count at 1 and the total equal to the last time.
        auto record = Record::create();
        record.fill_execution(
            session, cell, CellInput(vela_notebook::cell::RawInput { "hello" }), output_of(c.data, c.extra));
        EXPECT_EQ(record.session_id, session);
        EXPECT_EQ(record.cell_id, cell);
        EXPECT_EQ(record.cell_type, "raw");
        EXPECT_EQ(record.source, "hello");
        EXPECT_EQ(record.media_type, "text");
        EXPECT_EQ(record.mime_type, c.mime_type);
        EXPECT_EQ(record.content, c.content);
        EXPECT_EQ(record.raw_text, c.raw_text);
        EXPECT_EQ(record.model, c.model);
        EXPECT_EQ(record.input_tokens, c.input_tokens);
        EXPECT_EQ(record.execution_count, 1U);
        EXPECT_FLOAT_EQ(record.last_execution_time, 1.5F);
        EXPECT_FLOAT_EQ(record.total_execution_time, 1.5F);
        // The prefix sha256- has 7 characters and a 32-byte digest takes 44 in Base64, padding
        // included, which makes 51.
        EXPECT_EQ(record.integrity.size(), 51U);
    }
}

TEST(Record, IntegrityCoversTheStoredContentOnly)
{
    auto const data = Value(
        dict_of({ { "mime_type", Value(std::string("text/html")) }, { "content", Value(std::string("abc")) } }));
    auto const extra = dict_of({ { "raw_text", Value(std::string("hi")) }, { "model", Value(std::string("a")) },
        { "total_tokens", Value(std::int64_t { 3 }) } });
    auto record = Record::create();
    record.fill_execution(session, cell, CellInput(vela_notebook::cell::RawInput { "hello" }), output_of(data, extra));
    // The digest of the eight parts joined by line feeds, computed apart from this code.
    EXPECT_EQ(record.integrity, "sha256-T8UZWa0CSJmnZpx0bmr4EWKpNs2bccDEEUH67Fyu1HE=");

    // This extra has another model and no total_tokens, and the record has its own id, yet the
    // digest is the same: these fields are not part of it. A change to them cannot be detected
    // through integrity.
    auto other_model = dict_of({ { "raw_text", Value(std::string("hi")) }, { "model", Value(std::string("b")) } });
    auto same = Record::create();
    same.fill_execution(
        session, cell, CellInput(vela_notebook::cell::RawInput { "hello" }), output_of(data, other_model));
    EXPECT_EQ(same.integrity, record.integrity);

    auto changed = Record::create();
    changed.fill_execution(session, cell, CellInput(vela_notebook::cell::RawInput { "hellO" }), output_of(data, extra));
    EXPECT_NE(changed.integrity, record.integrity);
}

TEST(Record, SchemaCellSourceIsStoredWithItsSecretsMasked)
{
    auto const source = std::string("[request]\nurl = \"https://example.test\"\ntoken = \"abc123\"\n");
    auto record = Record::create();
    record.fill_execution(
        session, cell, CellInput(vela_notebook::schema::schema_kind_of_source(source)), output_of(Value()));
    EXPECT_EQ(record.cell_type, "schema");
    EXPECT_EQ(record.source, "[request]\nurl = \"https://example.test\"\ntoken = \"******\"\n");
    // integrity_of sees just the record, which holds the masked source, so the digest covers the
    // text with ****** and not the original. Hashing before masking would make a later
    // recomputation from the stored fields disagree.
    EXPECT_EQ(record.integrity, vela_engine::model::record::integrity_of(record));
}

TEST(Record, RunsAddUp)
{
    auto record = Record::create();
    auto first = output_of(Value());
    first.execution_time = std::chrono::milliseconds(250);
    auto second = output_of(Value());
    second.execution_time = std::chrono::seconds(2);
    // The second run replaces the last time with 2.0 but adds to the total: 0.25 + 2.0 = 2.25.
    // These values are exact in binary floating point.
    record.fill_execution(session, cell, CellInput(), first);
    record.fill_execution(session, cell, CellInput(), second);
    EXPECT_EQ(record.execution_count, 2U);
    EXPECT_FLOAT_EQ(record.last_execution_time, 2.0F);
    EXPECT_FLOAT_EQ(record.total_execution_time, 2.25F);
}

TEST(Record, EqualityIsIdAndVersion)
{
    auto const record = Record::create();
    auto copy = record;
    // Source and extra do not take part in equality, so two records that compare equal can hold
    // different contents; compare serialize() when the fields matter.
    copy.source = "other";
    copy.extra.insert_or_assign("k", 1);
    EXPECT_EQ(copy, record);
    EXPECT_TRUE(record.extra.empty());
    copy.version = 1;
    EXPECT_NE(copy, record);
}

TEST(Record, SerializesEveryColumn)
{
    auto record = Record::create();
    record.last_execution_time = 0.1F;
    // Infinity has no JSON number and is expected to come out as null.
    record.total_execution_time = std::numeric_limits<float>::infinity();
    auto const map = record.serialize();
    ASSERT_EQ(map.size(), 26U);
    auto const& columns = Record::definition().columns;
    for (auto const& column : columns)
        EXPECT_TRUE(map.contains(column.name)) << column.name;
    EXPECT_EQ(map.find("id")->as_string(), record.id.to_string());
    EXPECT_EQ(map.find("session_id")->as_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(map.find("source")->as_string(), "");
    // 0.1F widened to double would print as 0.10000000149011612; the text has to be the short
    // float form.
    EXPECT_EQ(map.find("last_execution_time")->as_number().text(), "0.1");
    EXPECT_TRUE(map.find("total_execution_time")->is_null());
    EXPECT_TRUE(map.find("extra")->is_map());
    EXPECT_EQ(map.find("created_at")->as_string(), tarn_core::datetime::format_datetime_micros(record.created_at));
    EXPECT_EQ(map.find("created_at")->as_string().size(), 26U);
}

TEST(Record, ColumnListCarriesTheDeclaredAttributes)
{
    auto const columns = Record::definition().columns;
    ASSERT_EQ(columns.size(), 26U);
    EXPECT_EQ(columns.front().name, "id");
    EXPECT_EQ(columns.back().name, "version");
    for (auto const& column : columns)
        EXPECT_EQ(column.not_null, column.name == "id") << column.name;
    // Collects the names in the map's iteration order, on which the expected lists below depend.
    auto const keys = [](tarn_core::json::Map const& map) {
        std::vector<std::string> names;
        for (auto const& entry : map)
            names.push_back(entry.key);
        return names;
    };
    EXPECT_EQ(keys(columns[0].extra), (std::vector<std::string> { "constructor", "primary_key" }));
    EXPECT_EQ(columns[0].extra.find("constructor")->as_bool(), true);
    EXPECT_EQ(keys(columns[23].extra), (std::vector<std::string> { "default", "read_only", "reserved" }));
    EXPECT_EQ(keys(columns[24].extra), (std::vector<std::string> { "default", "reserved" }));
    EXPECT_EQ(columns[24].extra.find("default")->as_string(), "now");
    EXPECT_FALSE(columns[19].default_value.has_value());
}

TEST(Record, RoundTripsThroughItsTable)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto record = Record::create();
    // The apostrophe would end an SQL string literal early if it were pasted in unescaped.
    record.fill_execution(session, cell, CellInput(vela_notebook::cell::RawInput { "it's" }),
        output_of(Value(dict_of({ { "content", Value(std::string("x")) } })),
            dict_of({ { "total_tokens", Value(std::int64_t { 9 }) } })));
    // Set after fill_execution, which would overwrite it with 1.5. The decimal 0.1 has no exact
    // binary form, so it tests that the float returns from the database unchanged.
    record.last_execution_time = 0.1F;
    record.extra.insert_or_assign("k", "v");
    TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().record(), record.serialize()));
    auto const found = TARN_ASSERT_OK(
        tarn_orm::schema::find_as<Record>(fixture.tables().record(), tarn_orm::query::Query {}, &Record::decode_row));
    ASSERT_EQ(found.size(), 1U);
    auto const& read = found.front();
    EXPECT_EQ(read.serialize(), record.serialize());
    EXPECT_EQ(read.last_execution_time, 0.1F);
    // Integer division cuts the expected time down, for example 123456789 nanoseconds to
    // 123456000; without it the comparison fails whenever the clock gives finer digits.
    EXPECT_EQ(read.created_at, [&] {
        // Stored to the microsecond.
        auto const& at = record.created_at;
        return tarn_core::datetime::DateTime(at.unix_seconds(), at.nanoseconds() / 1000 * 1000, at.offset_seconds());
    }());
}

TEST(Record, DecodingReadsColumnsByName)
{
    using vela_engine::testing::Cell;
    using vela_engine::testing::integer;
    using vela_engine::testing::text;
    tarn_orm::driver::SqlValue const null;
    // Builds a decodable row with one cell per column, chosen by type_name; columns of a type not
    // named in the loop keep the empty text.
    std::vector<Cell> cells;
    for (auto const& column : Record::definition().columns) {
        auto value = text("");
        if (column.type_name == "Uuid")
            value = null;
        else if (column.type_name == "u64")
            value = integer(0);
        else if (column.type_name == "Map")
            value = text("{\"a\":1}");
        else if (column.type_name == "DateTime")
            value = text("2025-03-01 06:05:09.250000");
        cells.push_back({ column.name, value });
    }
    std::reverse(cells.begin(), cells.end()); // the order of the columns does not matter

    struct Case {
        std::string_view name;
        std::string_view column;
        // No value means the column is absent from the row, whereas a null SqlValue leaves the
        // column in place holding NULL.
        std::optional<tarn_orm::driver::SqlValue> value;
        // Cases that expect an error leave this empty; calling an empty std::function throws.
        std::function<void(Record const&)> check;
        // The error's whole text, or its beginning when it ends in "*".
        std::string_view error;
    };
    // Absence and NULL are tolerated for some columns and not for others: a missing id becomes
    // nil, but a missing description is an error, and NULL gives an empty name or version 0 yet
    // fails for created_at and extra. An extra that parses but is no map, such as [], decodes to
    // an empty map, while empty text is an error. A version of -1 is out of range, and that
    // message does not name the column.
    Case const cases[] = {
        { "as stored", "id", text("00000000-0000-7000-8000-000000000009"),
            [](Record const& r) {
                EXPECT_EQ(r.id.to_string(), "00000000-0000-7000-8000-000000000009");
                EXPECT_EQ(r.extra.find("a")->as_number().text(), "1");
                // The stored text has no offset and is read as UTC: 06:05:09 on 1 March 2025 is
                // 1740809109. The fraction .25 is not part of this check.
                EXPECT_EQ(r.created_at.unix_seconds(), 1740809109);
            },
            "" },
        { "missing id is nil", "id", std::nullopt, [](Record const& r) { EXPECT_TRUE(r.id.is_nil()); }, "" },
        { "NULL text is empty", "name", null, [](Record const& r) { EXPECT_EQ(r.name, ""); }, "" },
        { "integer in a text column", "name", integer(42), [](Record const& r) { EXPECT_EQ(r.name, "42"); }, "" },
        { "NULL version is 0", "version", null, [](Record const& r) { EXPECT_EQ(r.version, 0U); }, "" },
        { "real in a float column", "last_execution_time", tarn_orm::driver::SqlValue(0.1),
            [](Record const& r) { EXPECT_EQ(r.last_execution_time, 0.1F); }, "" },
        { "array extra is empty", "extra", text("[]"), [](Record const& r) { EXPECT_TRUE(r.extra.empty()); }, "" },
        { "missing description", "description", std::nullopt, {},
            "fail to decode the `description` field: no column found for name: description" },
        { "negative version", "version", integer(-1), {}, "out of range integral type conversion attempted" },
        { "NULL created_at", "created_at", null, {}, "fail to decode the `created_at` field: *" },
        { "empty extra", "extra", text(""), {}, "fail to decode the `extra` field: *" },
        { "NULL extra", "extra", null, {}, "fail to decode the `extra` field: *" },
        { "session id that is no UUID", "session_id", text("xyz"), {}, "fail to decode the `session_id` field: *" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        vela_engine::testing::expect_decoded(
            Record::decode_row(vela_engine::testing::replace_cell(cells, c.column, c.value)), c.error, c.check);
    }
}

} // namespace

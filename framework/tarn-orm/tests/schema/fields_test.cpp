/*
 * Checks a field list that ties column descriptions to the members of a struct and moves values
 * both ways: write turns a struct into a JSON map, and read fills a struct from a database row.
 * The tests share one constant list over Sample. full_sample supplies the struct to write, while
 * full_cells and row_of supply the row to read. The failing cases start from that same full row
 * and swap a single cell, so the swapped cell alone decides the error.
 */
#include <tarn_orm/schema/fields.hpp>

#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tarn_orm::driver::SqlValue;
using tarn_orm::schema::Column;
using tarn_orm::schema::FieldList;

// Gives each column type in the list a member to bind to. A default-constructed Sample is also the
// target of the reads, so its initial values are what a skipped field would keep.
struct Sample {
    tarn_core::uuid::Uuid id;
    std::string name;
    // Bound to a column flagged write_only: write still emits it, but read leaves whatever the
    // member already holds.
    std::string secret;
    bool flag { false };
    std::uint32_t small { 0 };
    std::uint64_t large { 0 };
    float ratio { 0 };
    // from_ymd returns a checked result, so value() has to unwrap it; 2000-01-01 is a real date
    // and always passes.
    tarn_core::datetime::Date day { tarn_core::datetime::Date::from_ymd(2000, 1, 1).value() };
    tarn_core::datetime::DateTime moment { tarn_core::datetime::DateTime::from_unix(0, 0) };
    tarn_core::json::Map extra;
    std::vector<std::string> items;
    tarn_core::uuid::Uuid owner_id;
};

// Each flag becomes a key of the column's extra map with the value true, which is where
// names_with("editable") finds its matches.
Column column(std::string_view name, std::string_view type, std::vector<std::string_view> flags = {})
{
    Column column;
    column.name = name;
    column.type_name = type;
    for (auto const flag : flags)
        column.extra.insert_or_assign(flag, true);
    return column;
}

// The static list is built once and returned by reference, so the pointers that find returns into
// it stay usable after the call. The order of the entries is the column order the tests rely on:
// secret is at index 2 and owner_id is last.
FieldList<Sample> const& sample_fields()
{
    static FieldList<Sample> const fields {
        { column("id", "Uuid"), &Sample::id },
        { column("name", "String", { "editable" }), &Sample::name },
        { column("secret", "String", { "write_only" }), &Sample::secret },
        { column("flag", "bool"), &Sample::flag },
        { column("small", "u32", { "editable" }), &Sample::small },
        { column("large", "u64"), &Sample::large },
        { column("ratio", "f32", { "editable" }), &Sample::ratio },
        { column("day", "Date"), &Sample::day },
        { column("moment", "DateTime"), &Sample::moment },
        { column("extra", "Map"), &Sample::extra },
        { column("items", "Vec<String>"), &Sample::items },
        { [] {
             // The reference has to be set after construction, so a lambda called on the spot
             // builds this column inside the initializer list. The table name is stored bare, as
             // user; columns() adds the prefix.
             auto owner = column("owner_id", "Uuid");
             owner.reference = tarn_orm::schema::Reference { "user", "id" };
             return owner;
         }(),
            &Sample::owner_id },
    };
    return fields;
}

// Values are picked to sit near the limits of the types, so a wrong conversion shows up in the
// written text.
Sample full_sample()
{
    Sample sample;
    sample.id = tarn_core::uuid::Uuid::parse("01900000-0000-7000-8000-000000000001").value();
    sample.name = "it's";
    sample.secret = "hidden";
    sample.flag = true;
    // Above the signed 32-bit maximum of 2147483647 but below the unsigned one of 4294967295, so a
    // detour through a signed 32-bit integer would change it.
    sample.small = 4000000000U;
    sample.large = 9000000000ULL;
    // 0.1 has no exact binary form. Widened to double it would print as 0.10000000149011612, yet
    // the expected JSON has 0.1, so the float's own shortest form must survive.
    sample.ratio = 0.1F;
    sample.day = tarn_core::datetime::Date::from_ymd(2026, 2, 28).value();
    sample.moment = tarn_core::datetime::DateTime::parse("2026-03-04 05:06:07.123456").value();
    sample.extra.insert_or_assign("k", 1);
    sample.items = { "a", "b" };
    sample.owner_id = tarn_core::uuid::Uuid::parse("01900000-0000-7000-8000-0000000000ff").value();
    return sample;
}

using Cells = std::vector<std::pair<std::string, SqlValue>>;

// Builds a row from name and value pairs. Names and values go into two separate lists in the same
// loop, so position i of one always belongs to position i of the other. The cells are taken by
// value because their values are moved out.
tarn_orm::driver::Row row_of(Cells cells)
{
    auto columns = std::make_shared<tarn_orm::driver::ColumnList>();
    std::vector<SqlValue> values;
    for (auto& [name, value] : cells) {
        columns->push_back({ name, std::nullopt });
        values.push_back(std::move(value));
    }
    return tarn_orm::driver::Row(std::move(columns), std::move(values));
}

TEST(FieldList, ColumnsKeepTheirOrderAndTheReferencesTakeTheNamespace)
{
    // The prefix reaches the referenced table, giving app_user, and leaves the column names alone.
    // The later call without a prefix still yields user, which shows that the shared list was not
    // changed.
    auto const columns = sample_fields().columns("app_");
    ASSERT_EQ(columns.size(), 12U);
    EXPECT_EQ(columns.front().name, "id");
    EXPECT_EQ(columns[2].name, "secret");
    ASSERT_TRUE(columns.back().reference);
    EXPECT_EQ(columns.back().reference->table, "app_user");
    EXPECT_EQ(sample_fields().columns().back().reference->table, "user");
    EXPECT_EQ(sample_fields().names_with("editable"), (std::vector<std::string_view> { "name", "small", "ratio" }));
    EXPECT_TRUE(sample_fields().names_with("generated").empty());
    ASSERT_NE(sample_fields().find("small"), nullptr);
    EXPECT_EQ(sample_fields().find("small")->type_name, "u32");
    // A name that is one letter short finds nothing, so lookup needs the full name and does not
    // accept a prefix.
    EXPECT_EQ(sample_fields().find("smal"), nullptr);
}

TEST(FieldList, WritesEveryMemberInItsStoredForm)
{
    // The expected keys are in alphabetical order rather than list order. The write_only secret is
    // present too, since that flag holds back reading and not writing.
    EXPECT_EQ(tarn_core::json::write(tarn_core::json::Value(sample_fields().write(full_sample()))),
        R"({"day":"2026-02-28","extra":{"k":1},"flag":true,"id":"01900000-0000-7000-8000-000000000001",)"
        R"("items":["a","b"],"large":9000000000,"moment":"2026-03-04 05:06:07.123456","name":"it's",)"
        R"("owner_id":"01900000-0000-7000-8000-0000000000ff","ratio":0.1,"secret":"hidden","small":4000000000})");
    // JSON has no notation for infinity, so a ratio that is not finite is written as null instead
    // of failing.
    Sample not_finite;
    not_finite.ratio = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(sample_fields().write(not_finite).find("ratio")->is_null());
}

// One cell per column, in the forms a database hands back: the boolean as integer 1, and dates,
// maps and lists as text. The null owner_id is valid input and reads as the nil UUID.
Cells full_cells()
{
    return {
        { "id", SqlValue(std::string("01900000-0000-7000-8000-000000000001")) },
        { "name", SqlValue(std::string("it's")) },
        { "secret", SqlValue(std::string("stored")) },
        { "flag", SqlValue(std::int64_t { 1 }) },
        { "small", SqlValue(std::int64_t { 7 }) },
        { "large", SqlValue(std::int64_t { 9000000000 }) },
        { "ratio", SqlValue(0.5) },
        { "day", SqlValue(std::string("2026-02-28")) },
        { "moment", SqlValue(std::string("2026-03-04 05:06:07.123456")) },
        { "extra", SqlValue(std::string(R"({"k":1})")) },
        { "items", SqlValue(std::string(R"(["a","b"])")) },
        { "owner_id", SqlValue() },
    };
}

TEST(FieldList, ReadsARowBackLeavingTheWriteOnlyFields)
{
    auto const row = row_of(full_cells());
    Sample read;
    // The row carries "stored" for this column, so finding "kept" afterwards proves that the cell
    // was skipped and not merely absent.
    read.secret = "kept";
    TARN_ASSERT_OK(sample_fields().read(row, read));
    EXPECT_EQ(read.id.to_string(), "01900000-0000-7000-8000-000000000001");
    EXPECT_EQ(read.name, "it's");
    EXPECT_EQ(read.secret, "kept");
    EXPECT_TRUE(read.flag);
    EXPECT_EQ(read.small, 7U);
    EXPECT_EQ(read.large, 9000000000ULL);
    // 0.5 is exact in both float and double, so plain equality is sound here.
    EXPECT_EQ(read.ratio, 0.5F);
    EXPECT_EQ(read.day.to_string(), "2026-02-28");
    EXPECT_EQ(tarn_orm::schema::date_time_value(read.moment), tarn_core::json::Value("2026-03-04 05:06:07.123456"));
    EXPECT_EQ(*read.extra.find("k"), tarn_core::json::Value(1));
    EXPECT_EQ(read.items, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(read.owner_id.is_nil());
}

TEST(FieldList, ReadingStopsAtTheFirstFieldThatDoesNotRead)
{
    struct Case {
        std::string_view name;
        std::string_view column;
        SqlValue value;
        // The full expected message, or just its beginning when it ends with an asterisk.
        std::string_view error;
    };
    // The two count cases fail differently. -1 gives a bare conversion message without the field
    // name, while 1 << 40, which is 1099511627776, gives one naming both field and column. A null
    // date is an error, unlike the null UUID in the full row.
    Case const cases[] = {
        { "a negative count", "small", SqlValue(std::int64_t { -1 }),
            "out of range integral type conversion attempted" },
        { "a count past 32 bits", "small", SqlValue(std::int64_t { 1 } << 40),
            "fail to decode the `small` field: error occurred while decoding column \"small\": 1099511627776 is out "
            "of range for a 32-bit integer" },
        { "no date", "day", SqlValue(), "fail to decode the `day` field: *" },
        { "a map that is no JSON", "extra", SqlValue(std::string("{")), "fail to decode the `extra` field: *" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto cells = full_cells();
        // The replacement is copied into a fresh set of cells, so each case differs from the valid
        // row in exactly one column.
        for (auto& [name, value] : cells) {
            if (name == c.column)
                value = c.value;
        }
        Sample read;
        auto const result = sample_fields().read(row_of(std::move(cells)), read);
        ASSERT_TRUE(result.is_error());
        auto const& message = result.error().message();
        // Drops the asterisk and compares only the start, leaving the parser's own wording after
        // the colon open.
        if (c.error.ends_with("*"))
            EXPECT_TRUE(message.starts_with(c.error.substr(0, c.error.size() - 1))) << message;
        else
            EXPECT_EQ(message, c.error);
    }
}

} // namespace

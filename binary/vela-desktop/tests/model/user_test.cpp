/*
 * Takes the User model from creation through constraint checks and insertion to decoding from a
 * row. A test that needs tables makes its own DatabaseFixture, so no rows carry over between
 * tests. check_constraints() reads those tables, so its uniqueness results depend on what was
 * inserted before the call. serialize() gives the map that is inserted, and decode_row() reads a
 * row back but leaves access_key_id and device_id empty, so the stored values of these two have to
 * be read with plain SQL.
 */
#include <vela_engine/model/user.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/trace/capture.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <support/database.hpp>
#include <test_support/result.hpp>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using vela_engine::model::user::User;

// Flattens a validation into field and message pairs in recorded order, so that one EXPECT_EQ
// compares the number, order and text of the entries.
std::vector<std::pair<std::string, std::string>> entries_of(tarn_core::validation::Validation const& validation)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto const& entry : validation.entries())
        entries.emplace_back(entry.field, entry.error.message());
    return entries;
}

TEST(User, AccessKeyIdsAreTwentyLettersOrDigits)
{
    // Collects the keys without repeats: a single key drawn twice would leave 49 entries, and the
    // size check after the loop would fail.
    std::set<std::string> seen;
    for (int round = 0; round < 50; ++round) {
        auto const key = vela_engine::model::user::new_access_key_id();
        ASSERT_EQ(key.size(), 20U);
        // The cast is needed because std::isalnum is undefined for negative values, which a plain
        // char can hold. Printing the key shows the whole value when one character fails.
        for (char const character : key)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(character))) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 50U);
}

TEST(User, NewUserHoldsItsDefaults)
{
    auto const user = User::create();
    // Ids are UUIDs of version 7, which begin with a timestamp.
    EXPECT_EQ(user.id.version(), 7U);
    EXPECT_EQ(user.status, "Active");
    // The default has to pass the model's own check, which compares exact spelling: the "new user"
    // case below expects no entry for this value, while "Unknown" is rejected.
    EXPECT_EQ(user.gender, "Unkown");
    EXPECT_EQ(user.scenarios, std::vector<std::string> { "Learning" });
    EXPECT_EQ(user.access_key_id.size(), 20U);
    EXPECT_EQ(user.birthdate, vela_engine::model::today());
    auto const map = user.serialize();
    // Counts the serialized fields, so adding a field to the map or dropping one means changing
    // this number.
    EXPECT_EQ(map.size(), 35U);
    // The list is serialized as a JSON array, not as joined text.
    EXPECT_EQ(*map.find("scenarios"), tarn_core::json::Value(tarn_core::json::Array { "Learning" }));
    EXPECT_EQ(map.find("birthdate")->as_string(), vela_engine::model::today().to_string());
    // Comparing the number's text also fixes its form: "0.0" would fail here, and likewise for the
    // execution time, which is a floating-point field.
    EXPECT_EQ(map.find("version")->as_number().text(), "0");
    EXPECT_EQ(map.find("total_execution_time")->as_number().text(), "0");
    EXPECT_TRUE(map.find("extra")->as_map().empty());
}

// Broken constraints are reported as entries of a validation inside a successful result, so
// TARN_ASSERT_OK passes for the failing cases too. No user is inserted here, so the uniqueness
// rules find nothing to object to.
TEST(User, ConstraintCheckRecordsEveryFailureInRuleOrder)
{
    vela_engine::testing::DatabaseFixture fixture;
    struct Case {
        std::string_view name;
        // Applied to a fresh valid user just before the check; it should break only what the case
        // is about.
        std::function<void(User&)> change;
        // The exact entries expected, in order. An empty list means that the user passes.
        std::vector<std::pair<std::string, std::string>> entries;
    };
    Case const cases[] = {
        { "new user", [](User&) {}, {} },
        { "nil id", [](User& u) { u.id = {}; }, { { "id", "should not be a default value" } } },
        { "empty optional texts",
            [](User& u) {
                // Empty text counts as not given: neither the allowed values of gender nor the
                // rules for the access key id add an entry.
                u.gender.clear();
                u.access_key_id.clear();
            },
            {} },
        { "lower-case gender", [](User& u) { u.gender = "male"; }, { { "gender", "value `male` is not allowed" } } },
        { "corrected spelling", [](User& u) { u.gender = "Unknown"; },
            { { "gender", "value `Unknown` is not allowed" } } },
        { "no scenario", [](User& u) { u.scenarios.clear(); }, { { "scenarios", "it should be nonempty" } } },
        { "repeated scenarios",
            [](User& u) {
                // Two different values are repeated, yet one entry is expected: the rule reports
                // on the list as a whole, not on each repeated item.
                u.scenarios = { "Learning", "Learning", "Other", "Other" };
            },
            { { "scenarios", "array items should be unique" } } },
        { "several failures",
            [](User& u) {
                // Checking goes on after the first failure. All three entries are expected, with
                // id before gender before scenarios.
                u.id = {};
                u.gender = "x";
                u.scenarios.clear();
            },
            { { "id", "should not be a default value" }, { "gender", "value `x` is not allowed" },
                { "scenarios", "it should be nonempty" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new user for each case keeps one case's change from leaking into the next.
        auto user = User::create();
        user.device_id = "device-1";
        c.change(user);
        auto const check = TARN_ASSERT_OK(user.check_constraints(fixture.tables()));
        EXPECT_EQ(entries_of(check), c.entries);
    }
}

// A valid address adds no entry, and each malformed one adds its own. The website is valid, so two
// entries remain, avatar first and then profile. The device id keeps its default here and adds
// nothing to the count.
TEST(User, AddressesOfTheProfileAreChecked)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto user = User::create();
    user.website = "https://example.test/me";
    user.avatar = "::";
    user.profile = "no uri";
    auto const check = TARN_ASSERT_OK(user.check_constraints(fixture.tables()));
    // Has to stop the test on a mismatch, since the lines below index the entries.
    ASSERT_EQ(check.entries().size(), 2U);
    EXPECT_EQ(check.entries()[0].field, "avatar");
    EXPECT_EQ(check.entries()[1].field, "profile");
}

// Uniqueness is judged against the stored rows, leaving out the row that belongs to the user being
// checked. Without that exception a stored user would collide with its own identifiers and could
// not be checked again.
TEST(User, StoredIdentifiersAreUniqueToTheirOwner)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto stored = User::create();
    stored.device_id = "device-1";
    // The row must be in place before the checks below; otherwise both users would pass.
    TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().user(), stored.serialize()));

    EXPECT_TRUE(TARN_ASSERT_OK(stored.check_constraints(fixture.tables())).is_success());
    // create() gives the second user its own id, so the stored row counts as somebody else's and
    // both shared identifiers are reported.
    auto second = User::create();
    second.device_id = "device-1";
    second.access_key_id = stored.access_key_id;
    auto const check = TARN_ASSERT_OK(second.check_constraints(fixture.tables()));
    EXPECT_EQ(entries_of(check),
        (std::vector<std::pair<std::string, std::string>> {
            { "access_key_id", "value `" + stored.access_key_id + "` is not unique" },
            { "device_id", "value `device-1` is not unique" } }));
}

// Follows the two identifiers along two paths: trace events must show a mask in their place, while
// the executed statements and the stored row must hold the real values. Checking one side alone
// would miss a mask that had been written into the database.
TEST(User, LogsNeitherItsAccessKeyIdNorItsDeviceId)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto user = User::create();
    // A distinctive value, so that finding it in an event's text can hardly be a coincidence.
    user.device_id = "device-7Qx2";
    auto const& table = fixture.tables().user();

    // Has to exist before the check and the insertion run, because their events are examined
    // below.
    tarn_core::trace::CaptureSink capture;
    // The uniqueness checks look the row up by both identifiers; the insertion writes them.
    EXPECT_TRUE(TARN_ASSERT_OK(user.check_constraints(fixture.tables())).is_success());
    TARN_ASSERT_OK(tarn_orm::schema::insert(table, user.serialize()));

    std::size_t masked_queries = 0;
    for (auto const& event : capture.events()) {
        // Looks through every field of every captured event, not only the query, so an identifier
        // that slips into a message or a parameter list fails as well.
        for (auto const& [name, value] : event.fields) {
            EXPECT_EQ(value.find(user.access_key_id), std::string::npos)
                << event.target << " " << name << ": " << value;
            EXPECT_EQ(value.find(user.device_id), std::string::npos) << event.target << " " << name << ": " << value;
        }
        // Not every event has this field, so the condition below tests it before reading through
        // it.
        auto const query = event.field("query");
        if (event.target == "tarn_core::model::hook" && event.level == tarn_core::trace::Level::Info && query
            && query->find("'******'") != std::string::npos)
            masked_queries += 1;
    }
    EXPECT_EQ(masked_queries, 3U); // two lookups and the insertion

    // What ran, and so the stored row, holds the values.
    auto const statements = fixture.take_statements();
    // The statements also include the lookups of the uniqueness checks, so it is enough that one
    // of them is an INSERT carrying both values.
    EXPECT_TRUE(std::any_of(statements.begin(), statements.end(), [&](std::string const& statement) {
        return statement.starts_with("INSERT") && statement.find(user.access_key_id) != std::string::npos
            && statement.find(user.device_id) != std::string::npos;
    }));
    // Reads the columns with plain SQL because User::decode_row() would return both of them empty.
    auto const rows = fixture.fetch(fmt::format("SELECT access_key_id, device_id FROM {} WHERE id = '{}';",
        tarn_orm::sql::quote_table_name(table.table_name()), user.id.to_string()));
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].value(0).as_text(), user.access_key_id);
    EXPECT_EQ(rows[0].value(1).as_text(), user.device_id);
}

// Inserts a user, decodes it and compares the serialized maps, which covers all serialized fields
// at once. The expected map starts as the user's own and is then adjusted where storing or
// decoding changes a value.
TEST(User, RoundTripsWithoutItsWriteOnlyColumns)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto user = User::create();
    user.device_id = "device-1";
    // 1.25 is exact in binary, so the comparison needs no tolerance.
    user.total_execution_time = 1.25F;
    user.num_tasks = 3;
    TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().user(), user.serialize()));
    // The empty query sets no filter; the single row found is the one inserted above.
    auto const found = TARN_ASSERT_OK(tarn_orm::schema::find_as<User>(fixture.tables().user(), {}, &User::decode_row));
    ASSERT_EQ(found.size(), 1U);
    auto expected = user.serialize();
    // decode_row() does not hand these two columns back, so they are expected empty although the
    // row holds them.
    expected.insert_or_assign("access_key_id", "");
    expected.insert_or_assign("device_id", "");
    // Stored to the microsecond, as UTC clock time.
    expected.insert_or_assign("created_at", tarn_core::datetime::format_datetime_micros(user.created_at));
    EXPECT_EQ(found[0].serialize(), expected);
    // Compares whole seconds, since the stored time may have lost digits finer than a microsecond.
    EXPECT_EQ(found[0].created_at.unix_seconds(), user.created_at.unix_seconds());
}

// Starts from a row in which every column decodes, then replaces or removes one cell per case. The
// result therefore depends on that cell alone, and an error has to name the column that was
// touched.
TEST(User, DecodingFailuresNameTheirColumn)
{
    using vela_engine::testing::Cell;
    using vela_engine::testing::integer;
    using vela_engine::testing::text;
    tarn_orm::driver::SqlValue const null;
    std::vector<Cell> cells;
    // Takes the cells from the model's definition, so a new column gets one without a change here.
    // A column type not listed below gets the text "x"; if that does not decode, the type needs
    // its own branch.
    for (auto const& column : User::definition().columns) {
        auto value = text("x");
        if (column.type_name == "Uuid")
            value = text("00000000-0000-7000-8000-000000000001");
        else if (column.type_name == "u32" || column.type_name == "u64" || column.type_name == "f32")
            value = integer(1);
        else if (column.type_name == "Map")
            value = text("{}");
        else if (column.type_name == "Vec<String>")
            value = text("[\"Learning\"]");
        else if (column.type_name == "Date")
            value = text("2000-02-29");
        else if (column.type_name == "DateTime")
            value = text("2025-03-01 06:05:09.250000");
        cells.push_back({ column.name, value });
    }
    struct Case {
        std::string_view column;
        // Without a value the column is taken out of the row, which differs from a null cell: a
        // missing signature fails with "no column found".
        std::optional<tarn_orm::driver::SqlValue> value;
        // Runs on the decoded user. Cases that expect an error leave it empty.
        std::function<void(User const&)> check;
        // The whole error text, or its beginning when it ends in "*".
        std::string_view error;
    };
    // Null gives the empty value for id, name, num_tasks and scenarios, but is an error for
    // birthdate, extra and updated_at. For num_tasks, 2147483647 is the largest signed 32-bit
    // value and decodes; 3000000000 lies above it and fails, although it would fit an unsigned
    // 32-bit field; -1 is read but fails the conversion to unsigned.
    Case const cases[] = {
        { "access_key_id", text("secret"),
            [](User const& u) {
                // The cell holds "secret", yet the field stays empty, while ordinary columns of
                // the same row are filled.
                EXPECT_EQ(u.access_key_id, "");
                EXPECT_EQ(u.device_id, "");
                EXPECT_EQ(u.name, "x");
                EXPECT_EQ(u.birthdate.to_string(), "2000-02-29");
            },
            "" },
        { "id", null, [](User const& u) { EXPECT_TRUE(u.id.is_nil()); }, "" },
        { "id", std::nullopt, [](User const& u) { EXPECT_TRUE(u.id.is_nil()); }, "" },
        { "name", null, [](User const& u) { EXPECT_EQ(u.name, ""); }, "" },
        { "num_tasks", null, [](User const& u) { EXPECT_EQ(u.num_tasks, 0U); }, "" },
        { "num_tasks", integer(2147483647), [](User const& u) { EXPECT_EQ(u.num_tasks, 2147483647U); }, "" },
        { "scenarios", text("\"Learning,Research\""),
            [](User const& u) {
                // The cell is a JSON string, not an array, and its content is split at the comma.
                // The same word without JSON quotes is an error, as the "Learning" case further
                // down shows.
                EXPECT_EQ(u.scenarios, (std::vector<std::string> { "Learning", "Research" }));
            },
            "" },
        { "scenarios", text("[\"Learning\",null]"),
            [](User const& u) { EXPECT_EQ(u.scenarios, std::vector<std::string> { "Learning" }); }, "" },
        { "scenarios", text("5"), [](User const& u) { EXPECT_TRUE(u.scenarios.empty()); }, "" },
        { "scenarios", null, [](User const& u) { EXPECT_TRUE(u.scenarios.empty()); }, "" },
        { "extra", text("[1]"), [](User const& u) { EXPECT_TRUE(u.extra.empty()); }, "" },
        { "num_tasks", integer(-1), {}, "out of range integral type conversion attempted" },
        { "num_tasks", integer(3000000000), {}, "fail to decode the `num_tasks` field: *" },
        { "birthdate", null, {}, "fail to decode the `birthdate` field: *" },
        { "extra", null, {}, "fail to decode the `extra` field: *" },
        { "updated_at", null, {}, "fail to decode the `updated_at` field: *" },
        { "id", text("xyz"), {}, "fail to decode the `id` field: *" },
        { "scenarios", text("Learning"), {}, "*" },
        { "signature", std::nullopt, {}, "fail to decode the `signature` field: no column found for name: signature" },
    };
    for (auto const& c : cases) {
        // Tells a replaced cell from a removed one in the failure output, since several cases
        // share a column name.
        SCOPED_TRACE(std::string(c.column) + (c.value ? " given" : " missing"));
        vela_engine::testing::expect_decoded(
            User::decode_row(vela_engine::testing::replace_cell(cells, c.column, c.value)), c.error, c.check);
    }
}

} // namespace

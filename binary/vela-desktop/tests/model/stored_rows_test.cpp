// Every stored model's table and one full row through it, written out as text: the column list with its attributes,
// the statements that set the table up, the row's serialised values, its INSERT, its UPDATE of every column, its
// SELECT and the row read back. A change of how a model declares, writes or reads its fields must leave all of it
// as it is.

#include <vela_engine/model/activity.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/rating.hpp>
#include <vela_engine/model/record.hpp>
#include <vela_engine/model/session.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/model/user.hpp>

#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/mutation/updates.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>
#include <support/model_maps.hpp>
#include <test_support/result.hpp>
#include <test_support/time_zone.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace {

using vela_engine::model::Tables;
using vela_engine::testing::DatabaseFixture;
using vela_engine::testing::date_of;

// Turns a literal id into a Uuid for the row builders below. The parse result is unwrapped with
// value() and no is_error check, so it is meant for well-formed literals written in this test, not
// for text that may fail to parse. Fixed ids, unlike ones made by now_v7, keep the expected texts
// the same on each run.
tarn_core::uuid::Uuid uuid_of(std::string_view text)
{
    return tarn_core::uuid::Uuid::parse(text).value();
}

// Parses a date-time literal without an offset, which is taken as UTC. The rows are built while
// the process zone is eight hours east, yet 05:06:07.123456 is serialised as 05:06:07.123456, and
// the row map shows the same moment as 13:06:07.123456 +0800. As in uuid_of, the result is
// unwrapped unchecked, so pass it literals that parse.
tarn_core::datetime::DateTime moment_of(std::string_view text)
{
    return tarn_core::datetime::DateTime::parse(text).value();
}

// Builds one line of the columns section: name and type, then the optional marks in a fixed order,
// then the attribute map as JSON. The manager_id of a project gives: manager_id Uuid not_null
// ref=user.id {"read_only":true}. The order and spacing chosen here are part of all seven expected
// texts, so a change means editing each of them.
std::string column_text(tarn_orm::schema::Column const& column)
{
    std::string text = column.name + " " + column.type_name;
    if (column.not_null)
        text += " not_null";
    // The default, the index type and the reference are optional values. Each is tested before it
    // is dereferenced, and an unset one leaves no mark in the line. That is how
    // total_execution_time, an f32 without a default, differs in the text from a u64 counter with
    // default=0.
    if (column.default_value)
        text += " default=" + *column.default_value;
    if (column.index_type)
        text += " index=" + *column.index_type;
    if (column.reference)
        text += " ref=" + column.reference->table + "." + column.reference->column;
    // The attribute map is written even when it is empty, so a plain column ends in {}. For a
    // column such as version the default appears twice, once as the mark default=0 taken from
    // default_value and once as "default":"0" in the map. The two are held separately, and a
    // change to just one of them shows up.
    return text + " " + tarn_core::json::write(tarn_core::json::Value(column.extra)) + "\n";
}

/// Reads the stored row back, as the model's own decoder does (or the generic row map when it has none), and gives
/// its serialised values as JSON text.
using ReadBack
    = std::function<tarn_core::Result<std::string>(tarn_orm::schema::Model const&, tarn_orm::query::Query const&)>;

// Wraps a model's decode function in a ReadBack. Model is deduced from the type of the function
// pointer, so the caller passes only something like &Activity::decode_row, which has to be a
// static member to convert to a plain function pointer. The lambda copies that pointer, so it
// stays usable after this call returns and can be kept in the case table.
template<typename Model> ReadBack decoded_by(tarn_core::Result<Model> (*decode)(tarn_orm::driver::Row const&))
{
    // The return type is spelled out because the body returns an Error in one place and a string
    // in another, and a lambda cannot deduce one common type from those.
    return [decode](tarn_orm::schema::Model const& table,
               tarn_orm::query::Query const& query) -> tarn_core::Result<std::string> {
        // A failed query or decode leaves the lambda here as its own error, so the lines below
        // work on a list of decoded models. The error reaches stored_text, which reports its
        // message.
        auto const found = TARN_TRY(tarn_orm::schema::find_as<Model>(table, query, decode));
        // The select has no LIMIT, so a second row with the same id would be seen here as a size
        // of 2. Zero rows is refused as well, which keeps front() from being called on an empty
        // list.
        if (found.size() != 1)
            return tarn_core::error::Error("not one row");
        // The decoded model goes through serialize() again, the same step that produced the values
        // line. A field that the decoder drops or alters therefore shows as a difference between
        // the values line and the read line.
        return tarn_core::json::write(tarn_core::json::Value(found.front().serialize()));
    };
}

// The counterpart of decoded_by, used for rating and session. No model object is rebuilt, so the
// JSON comes from the row itself and its form differs from the values line: date-times appear in
// the local zone with an offset, and the empty extra map of those two rows does not appear at all.
ReadBack as_row_map()
{
    return [](tarn_orm::schema::Model const& table,
               tarn_orm::query::Query const& query) -> tarn_core::Result<std::string> {
        auto const found = TARN_TRY(tarn_orm::schema::find_maps(table, query));
        // The same one-row rule as in decoded_by, so both kinds of reader fail in the same way and
        // with the same message.
        if (found.size() != 1)
            return tarn_core::error::Error("not one row");
        // The map is written just as it was found. There is no serialize() step in between that
        // would turn date-times back into UTC text or put the missing extra key back.
        return tarn_core::json::write(tarn_core::json::Value(found.front()));
    };
}

/// The whole text of one model's table and row.
std::string stored_text(DatabaseFixture& fixture, tarn_orm::schema::Model const& table, tarn_core::json::Map values,
    ReadBack const& read_back)
{
    // The text grows section by section in the order of the expected literals. This function
    // returns a string, so gtest's ASSERT macros, which need a function returning void, cannot be
    // used in it. Failures are recorded with EXPECT and the work goes on, so the caller still gets
    // a text to compare and print.
    std::string text = "columns:\n";
    for (auto const& column : table.columns())
        text += "  " + column_text(column);
    // The names of the secret columns follow on this one line, each after a space. A model without
    // any gives a bare "secret:" with no space at the end, while user gives "secret: access_key_id
    // device_id". The line break comes with the next heading, not from this loop.
    text += "secret:";
    for (auto const& column : table.secret_columns())
        text += " " + column;
    text += "\nset-up:\n";
    // The writer and the reader are both acquired before anything is written, and their statements
    // are collected together. The expected texts hold the whole sequence twice, table, column
    // lookup and indexes, to match these two calls. Dropping one of them, or moving it below the
    // loop that collects statements, changes the set-up section.
    EXPECT_FALSE(table.acquire_writer().is_error());
    EXPECT_FALSE(table.acquire_reader().is_error());
    // take_statements hands over what was recorded since the previous call, so each call fills one
    // section and leaves the next one to start fresh. Without this loop the set-up statements
    // would be printed under "insert:". The indent goes in front of a statement, not in front of
    // each of its lines, which is why the closing bracket of a CREATE TABLE stands at the margin.
    for (auto const& statement : fixture.take_statements())
        text += "  " + statement + "\n";

    // Shows the serialised map by itself, in key order, before a statement is made from it. The
    // INSERT lists the same values in column order: for an activity this line begins with
    // activity_type, while the INSERT begins with id. When both lines change together, the cause
    // lies in serialising rather than in SQL building.
    text += "values: " + tarn_core::json::write(tarn_core::json::Value(values)) + "\n";
    EXPECT_FALSE(tarn_orm::schema::insert(table, values).is_error());
    // One INSERT is expected. An extra statement issued by the insert path would appear as a
    // second "insert:" line and fail the comparison.
    for (auto const& statement : fixture.take_statements())
        text += "insert: " + statement + "\n";

    tarn_orm::query::QueryBuilder builder(table.name());
    // The result of find is dereferenced without a check, so the map must hold an id; each of the
    // seven builders sets one. The filter picks out the same row for the update and for the read.
    builder.and_filter("id", "$eq", *values.find("id"));
    // The builder is moved from and not used again. The finished query serves two statements that
    // use it differently: the UPDATE places it in a subselect with LIMIT 1, and the SELECT applies
    // it directly without a limit.
    auto const query = tarn_orm::query::build_query(std::move(builder));
    tarn_orm::mutation::MutationBuilder changes;
    // Each key is offered as a change, id and created_at included, with no selection made here.
    // The columns marked read_only are dropped later, when the set list is formatted. For an
    // activity 13 keys go in and 12 assignments come out, because created_at is read_only. The id
    // is not, so it is assigned its own value again.
    for (auto const& [key, value] : values)
        changes.set(key, value);
    auto const mutation = tarn_orm::mutation::build_mutation(std::move(changes));
    // The set list is formatted here straight from the table and the mutation, apart from the
    // statement that runs next. It must equal the part between SET and WHERE in the update line.
    // If only the update line changes, the cause lies in the statement around the list and not in
    // how values are formatted.
    text += "set list: " + tarn_orm::mutation::format_updates(table, mutation) + "\n";
    // The values written are the ones just inserted, so a correct update leaves the contents as
    // they were and the read line can be held against the values line. Should the INSERT and the
    // UPDATE ever encode a value differently, the row read back holds the UPDATE's form in the
    // columns it sets.
    EXPECT_FALSE(tarn_orm::schema::update_one(table, query, mutation).is_error());
    for (auto const& statement : fixture.take_statements())
        text += "update: " + statement + "\n";

    // Runs last, so it sees the row after both writes. The reader passed in decides the form of
    // the text: a decoded model serialised again, or the plain row map.
    auto const read = read_back(table, query);
    // gtest evaluates the streamed part only when the expectation fails, so error() is not called
    // on a successful read.
    EXPECT_FALSE(read.is_error()) << read.error().message();
    // Collected after the reader has returned, because running it is what issues the SELECT. The
    // expected line has two spaces before its semicolon. The comparison is exact, so gaps of this
    // kind in generated SQL count as much as the words do.
    for (auto const& statement : fixture.take_statements())
        text += "select: " + statement + "\n";
    // After a failed read the line ends without JSON, and value() is not called on an error. The
    // sections gathered so far still reach the caller, so the printed text shows how far the row
    // got.
    text += "read: " + (read.is_error() ? std::string() : read.value()) + "\n";
    return text;
}

// Builds the activity row. Its status and activity_type differ from the column defaults Active and
// Unknown, so a field that fell back to its default would be noticed. This model has a decoder,
// and its read line is expected to repeat its values line exactly.
tarn_core::json::Map activity_values()
{
    vela_engine::model::activity::Activity activity;
    activity.id = uuid_of("01900000-0000-7000-8000-00000000000a");
    activity.name = "open";
    activity.status = "Inactive";
    // The apostrophes exercise SQL quoting. The INSERT and the set list must double each one,
    // giving 'it''s a ''quoted'' text', while the values and read lines show the text unchanged.
    // An apostrophe left single would end the SQL string early.
    activity.description = "it's a 'quoted' text";
    activity.activity_type = "SetFileStatus";
    activity.working_dir = "/work";
    activity.file_path = "/work/a.vela";
    activity.notebook_url = "https://example.com/n.vela";
    // A bool is written as the SQL keyword TRUE into a BOOLEAN column. SQLite has no boolean
    // storage class and keeps the integer 1, so the decoder has to turn that back into true; a
    // read line with 1 in this place would fail.
    activity.auxiliary = true;
    // extra is a map inside the row. It is stored as JSON in a TEXT column, here '{"k":"v"}', and
    // must come back as a nested object, not as a string holding JSON.
    activity.extra.insert_or_assign("k", "v");
    // The fraction uses all six digits, and the one in updated_at is .000001, where lost precision
    // or missing zero padding would show at once. The two moments lie on different days, so a
    // mix-up of the columns is visible too.
    activity.created_at = moment_of("2026-03-04 05:06:07.123456");
    activity.updated_at = moment_of("2026-03-05 05:06:07.000001");
    activity.version = 3;
    return activity.serialize();
}

// Builds the project row. All 20 columns are assigned after create(), so whatever create() fills
// in is overwritten and the expected text rests on the literals below alone.
tarn_core::json::Map project_values()
{
    auto project = vela_engine::model::project::Project::create();
    project.id = uuid_of("01900000-0000-7000-8000-00000000000b");
    project.name = "Plan";
    project.status = "Completed";
    project.visibility = "Public";
    // This is the word null as ordinary text. It must be written as the quoted string 'null' and
    // read back as "null". Treating it as SQL NULL or as a JSON null would lose the value.
    project.description = "null";
    project.working_dir = "/work/plan";
    // The id is the one that user_values gives its user, but this case inserts no user. The row is
    // accepted all the same, because the CREATE TABLE text has no REFERENCES clause: the link to
    // user.id exists only in the column list.
    project.manager_id = uuid_of("01900000-0000-7000-8000-0000000000ff");
    // A date carries neither time nor zone, so it must read back as 2026-01-02 although the
    // process zone is shifted. The start and end dates differ, which exposes a swap of the two
    // columns.
    project.start_date = date_of("2026-01-02");
    project.end_date = date_of("2026-02-03");
    project.scenario = "Learning";
    project.summary = "sum";
    project.num_tasks = 4;
    project.num_archived_tasks = 1;
    project.estimated_manhours = 20;
    project.actual_manhours = 18;
    // 2147483647 is the largest signed 32-bit number. The field is a u32 in an INTEGER column, and
    // the value has to pass through JSON, SQL and the decoder with all its digits and without
    // turning negative.
    project.total_points = 2147483647;
    // A number inside extra must stay a number: the stored text is '{"n":1}', and the read line
    // shows 1 without quotes.
    project.extra.insert_or_assign("n", 1);
    project.created_at = moment_of("2026-03-04 05:06:07.123456");
    project.updated_at = moment_of("2026-03-05 05:06:07.000001");
    project.version = 9;
    return project.serialize();
}

// Builds the rating row. The first counters run 1, 2, 3 and on in column order, so two fields
// bound to each other's columns would show up as swapped numbers. status and extra are not
// assigned here; the values line shows them as Active and an empty map, the state that create()
// leaves.
tarn_core::json::Map rating_values()
{
    // The moment passed in becomes created_at, which is not assigned again below; the expected
    // text shows the same 05:06:07.123456. Passing the current time instead would give a different
    // text on each run.
    auto rating = vela_engine::model::rating::Rating::create(moment_of("2026-03-04 05:06:07.123456"));
    rating.id = uuid_of("01900000-0000-7000-8000-00000000000c");
    rating.name = "day";
    rating.description = "d";
    rating.user_id = uuid_of("01900000-0000-7000-8000-0000000000ff");
    rating.rating_date = date_of("2026-03-04");
    rating.num_projects = 1;
    rating.num_qualified_projects = 2;
    rating.num_tasks = 3;
    rating.num_qualified_tasks = 4;
    rating.estimated_manhours = 5;
    rating.actual_manhours = 6;
    rating.total_points = 7;
    rating.input_tokens = 8;
    rating.output_tokens = 9;
    // Assigned and not computed: 17 is the sum of 8 input and 9 output tokens, put in by hand.
    // After it the run of single steps goes on with 10.
    rating.total_tokens = 17;
    rating.execution_count = 10;
    // 1.25 has an exact binary form, so this row tests how a float is written and read without
    // rounding playing a part. The record row covers values that do need rounding.
    rating.total_execution_time = 1.25F;
    rating.usage_duration = 3600;
    rating.updated_at = moment_of("2026-03-05 05:06:07.000001");
    rating.version = 2;
    return rating.serialize();
}

// Builds the record row. Each column except status is assigned after create(); status shows as
// Active in the expected text, which is the value create() leaves in place. As with activity, the
// read line must repeat the values line.
tarn_core::json::Map record_values()
{
    auto record = vela_engine::model::record::Record::create();
    record.id = uuid_of("01900000-0000-7000-8000-00000000000d");
    record.name = "run";
    record.description = "desc";
    // session_id and cell_id are Uuid columns without not_null and without a reference, unlike the
    // manager_id of a project. The ids used here need not match an existing row, and the one for
    // the session is not the id built in session_values.
    record.session_id = uuid_of("01900000-0000-7000-8000-0000000000e1");
    record.cell_id = uuid_of("01900000-0000-7000-8000-0000000000e2");
    record.cell_type = "javascript";
    record.source = "1 + 1";
    record.media_type = "text";
    record.mime_type = "text/plain";
    record.content = "2";
    record.raw_text = "2";
    record.model = "m";
    record.input_tokens = 11;
    record.output_tokens = 12;
    record.total_tokens = 23;
    record.execution_count = 2;
    // 0.1 has no exact binary form; as a float it is about 0.10000000149. The expected text is 0.1
    // in the JSON and in the SQL, so a float has to be written with the shortest digits that
    // identify it, not with the digits it gets when widened to a double.
    record.last_execution_time = 0.1F;
    // 0.30000001F and 0.3F are the same float, because neighbouring floats near 0.3 lie about
    // 0.00000003 apart. The shortest text for it is 0.3, which is what the values line, the SQL
    // and the read line must show.
    record.total_execution_time = 0.30000001F;
    record.file_path = "/work/a.vela";
    record.notebook_url = "";
    // The function is handed the whole record, so the fields it draws on must be set above this
    // line; extra, the two times and the version are still unassigned when it runs. The result is
    // a text beginning with "sha256-". No using declaration names the function: the call is
    // resolved through the namespace of its argument's type.
    record.integrity = integrity_of(record);
    // A nested array with mixed element types has to survive storage as text. '{"list":[1,"two"]}'
    // goes into the column, and it must come back with 1 as a number and two as a string.
    record.extra.insert_or_assign("list", tarn_core::json::Array { 1, "two" });
    record.created_at = moment_of("2026-03-04 05:06:07.123456");
    record.updated_at = moment_of("2026-03-05 05:06:07.000001");
    record.version = 1;
    return record.serialize();
}

// Builds the session row from a default-constructed Session. Of the 17 columns, status and extra
// are not assigned; the values line shows them as Active and {}. The row is read back as a plain
// map, so the empty extra appears in the values line but not in the read line.
tarn_core::json::Map session_values()
{
    vela_engine::model::session::Session session;
    session.id = uuid_of("01900000-0000-7000-8000-00000000000e");
    session.name = "s";
    session.description = "one day";
    // This is the value of the table's one secret column. The statements recorded by the fixture
    // still hold it in full, so the INSERT line is expected to show 'device-secret'; the hiding
    // tested in session_test.cpp concerns the logged events. The column is also read_only, which
    // keeps it out of the set list.
    session.device_id = "device-secret";
    session.start_time = moment_of("2026-03-04 05:06:07.123456");
    // The trailing zeros of the fraction must be kept, so the text is .500000 and not .5. In the
    // row map the same moment becomes 14:06:07.500000 +0800.
    session.end_time = moment_of("2026-03-04 06:06:07.500000");
    // Assigned by hand and not derived from the times above, which lie 3600.376544 seconds apart.
    // The column holds whole numbers.
    session.usage_duration = 3600;
    session.input_tokens = 1;
    session.output_tokens = 2;
    session.total_tokens = 3;
    session.execution_count = 4;
    session.total_execution_time = 2.5F;
    session.created_at = moment_of("2026-03-04 05:06:07.123456");
    session.updated_at = moment_of("2026-03-05 05:06:07.000001");
    session.version = 5;
    return session.serialize();
}

// Builds the task row. status, visibility, priority and difficulty_level all differ from their
// defaults Active, Private, P2 and Easy, so a default taken in place of a value would be seen.
// Three of the point fields are filled in by the model's own functions, which makes the order of
// the assignments matter.
tarn_core::json::Map task_values()
{
    auto task = vela_engine::model::task::Task::create();
    task.id = uuid_of("01900000-0000-7000-8000-00000000000f");
    task.name = "Write";
    task.status = "Suspended";
    task.visibility = "Internal";
    task.description = "d";
    task.file_path = "/work/plan/a.vela";
    task.manager_id = uuid_of("01900000-0000-7000-8000-0000000000ff");
    // The id equals the one in project_values, but this case inserts no project, and the table
    // text has no REFERENCES clause that would ask for one. The column is not read_only, so
    // project_id stays in the set list while manager_id is dropped from it.
    task.project_id = uuid_of("01900000-0000-7000-8000-00000000000b");
    task.start_date = date_of("2026-01-02");
    task.end_date = date_of("2026-01-09");
    task.priority = "P0";
    task.fixed_points = 0;
    task.summary = "s";
    task.difficulty_level = "Technical";
    task.estimated_manhours = 10;
    task.actual_manhours = 12;
    // The function takes no argument, so whatever it uses of the task has to be assigned above
    // this line. For this row it gives 48. The expected text thus pins the result of the
    // calculation as well as its storage.
    task.value_points = task.compute_value_points();
    // Differs from the default of 50 that both score columns share, and from efficiency_score as
    // well, so neither a default nor a swap of the two goes unseen.
    task.quality_score = 60;
    task.efficiency_score = 70;
    task.bonus_points = 5;
    task.penalty_points = 1;
    // Called once value_points, both scores, the bonus and the penalty are in place, and gives 66
    // for this row. An input assigned after this call could not have any effect on the stored
    // total.
    task.total_points = task.compute_total_points();
    // Comes after total_points, so a calculation that reads the total finds it set. Both columns
    // hold 66 in this row.
    task.final_points = task.compute_final_points();
    task.created_at = moment_of("2026-03-04 05:06:07.123456");
    task.updated_at = moment_of("2026-03-05 05:06:07.000001");
    task.version = 4;
    return task.serialize();
}

// Builds the user row, the widest of the seven with 35 columns, and assigns each of them. It is
// the one row here with a list column, and the one with two secret columns.
tarn_core::json::Map user_values()
{
    vela_engine::model::user::User user;
    user.id = uuid_of("01900000-0000-7000-8000-0000000000ff");
    user.name = "Ada";
    user.status = "Active";
    user.description = "d";
    // access_key_id and device_id are the secret columns of this table. The INSERT and the UPDATE
    // both write them, but the read line does not give these two texts back. The row is selected
    // with *, so it is the decoding in User::decode_row that holds them back. For this model the
    // values line and the read line are therefore meant to differ.
    user.access_key_id = "AKIAEXAMPLEKEY000000";
    user.device_id = "device-secret";
    user.mobile = "+1 555";
    user.email = "ada@example.com";
    user.avatar = "https://example.com/a.png";
    user.profile = "https://example.com/p";
    user.website = "https://example.com";
    user.gender = "Female";
    user.birthdate = date_of("1990-12-10");
    user.signature = "sig";
    // A list of strings takes its own path. The column type is Vec<String>, stored as TEXT, and
    // the SQL builds the value with json_array('Learning','Research') instead of the quoted JSON
    // literal that extra gets. It must read back as a JSON array with the same order of elements.
    user.scenarios = { "Learning", "Research" };
    // This counter and those that follow, down to usage_duration, are marked generated in the
    // column list. That mark does not keep a column out of an UPDATE, as read_only does, so all of
    // them are expected in the set list.
    user.num_projects = 1;
    user.num_qualified_projects = 2;
    user.num_tasks = 3;
    user.num_qualified_tasks = 4;
    user.estimated_manhours = 5;
    user.actual_manhours = 6;
    user.monthly_points = 7;
    user.quarterly_points = 8;
    user.yearly_points = 9;
    user.total_points = 10;
    user.input_tokens = 11;
    user.output_tokens = 12;
    user.total_tokens = 23;
    user.execution_count = 13;
    // Exact in binary, like the 1.25 of the rating row, and it sits between whole numbers, so a
    // float column handled as an integer would lose its .5.
    user.total_execution_time = 14.5F;
    user.usage_duration = 15;
    user.extra.insert_or_assign("theme", "dark");
    user.created_at = moment_of("2026-03-04 05:06:07.123456");
    user.updated_at = moment_of("2026-03-05 05:06:07.000001");
    user.version = 6;
    return user.serialize();
}

// One entry of the case table, holding all that varies between models, so the test body can be a
// single loop. The table and the values are kept as functions and not as finished objects, because
// they have to be produced inside the loop, on that case's fixture and after the time zone has
// been set.
struct StoredCase {
    std::string_view name;
    // A pointer to a const member function of Tables, such as &Tables::activity. It says which
    // table to take before a Tables object exists; the fixture made in the loop supplies the
    // object.
    tarn_orm::schema::Model const& (Tables::*table)() const;
    std::function<tarn_core::json::Map()> values;
    // decoded_by makes this for five of the models; rating and session use as_row_map.
    ReadBack read_back;
    // A view into a string literal, which lives as long as the program, so nothing has to keep the
    // text alive. It starts with a line break that the comparison takes off.
    std::string_view expected;
};

// clang-format off
constexpr std::string_view activity_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {}
  status String default=Active index=hash {"default":"Active"}
  description String {}
  activity_type String default=Unknown index=hash {"default":"Unknown","enum_values":"SetWorkingDir | SetFileStatus | Unknown"}
  working_dir String {}
  file_path String {}
  notebook_url String {}
  auxiliary bool {}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret:
set-up:
  CREATE TABLE IF NOT EXISTS `activity` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `activity_type` TEXT DEFAULT 'Unknown',
  `working_dir` TEXT,
  `file_path` TEXT,
  `notebook_url` TEXT,
  `auxiliary` BOOLEAN,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'activity';
  CREATE  INDEX IF NOT EXISTS activity_status_index ON `activity` (status);
  CREATE  INDEX IF NOT EXISTS activity_activity_type_index ON `activity` (activity_type);
  CREATE  INDEX IF NOT EXISTS activity_created_at_index ON `activity` (created_at);
  CREATE  INDEX IF NOT EXISTS activity_updated_at_index ON `activity` (updated_at);
  CREATE TABLE IF NOT EXISTS `activity` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `activity_type` TEXT DEFAULT 'Unknown',
  `working_dir` TEXT,
  `file_path` TEXT,
  `notebook_url` TEXT,
  `auxiliary` BOOLEAN,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'activity';
  CREATE  INDEX IF NOT EXISTS activity_status_index ON `activity` (status);
  CREATE  INDEX IF NOT EXISTS activity_activity_type_index ON `activity` (activity_type);
  CREATE  INDEX IF NOT EXISTS activity_created_at_index ON `activity` (created_at);
  CREATE  INDEX IF NOT EXISTS activity_updated_at_index ON `activity` (updated_at);
values: {"activity_type":"SetFileStatus","auxiliary":true,"created_at":"2026-03-04 05:06:07.123456","description":"it's a 'quoted' text","extra":{"k":"v"},"file_path":"/work/a.vela","id":"01900000-0000-7000-8000-00000000000a","name":"open","notebook_url":"https://example.com/n.vela","status":"Inactive","updated_at":"2026-03-05 05:06:07.000001","version":3,"working_dir":"/work"}
insert: INSERT INTO `activity` (`id`, `name`, `status`, `description`, `activity_type`, `working_dir`, `file_path`, `notebook_url`, `auxiliary`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-00000000000a', 'open', 'Inactive', 'it''s a ''quoted'' text', 'SetFileStatus', '/work', '/work/a.vela', 'https://example.com/n.vela', TRUE, '{"k":"v"}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 3);
set list: `activity_type` = 'SetFileStatus', `auxiliary` = TRUE, `description` = 'it''s a ''quoted'' text', `extra` = '{"k":"v"}', `file_path` = '/work/a.vela', `id` = '01900000-0000-7000-8000-00000000000a', `name` = 'open', `notebook_url` = 'https://example.com/n.vela', `status` = 'Inactive', `updated_at` = '2026-03-05 05:06:07.000001', `version` = 3, `working_dir` = '/work'
update: UPDATE `activity` AS `activity` SET `activity_type` = 'SetFileStatus', `auxiliary` = TRUE, `description` = 'it''s a ''quoted'' text', `extra` = '{"k":"v"}', `file_path` = '/work/a.vela', `id` = '01900000-0000-7000-8000-00000000000a', `name` = 'open', `notebook_url` = 'https://example.com/n.vela', `status` = 'Inactive', `updated_at` = '2026-03-05 05:06:07.000001', `version` = 3, `working_dir` = '/work' WHERE id IN (SELECT id FROM `activity` AS `activity` WHERE `activity`.`id` = '01900000-0000-7000-8000-00000000000a'  LIMIT 1);
select: SELECT * FROM `activity` AS `activity` WHERE `activity`.`id` = '01900000-0000-7000-8000-00000000000a'  ;
read: {"activity_type":"SetFileStatus","auxiliary":true,"created_at":"2026-03-04 05:06:07.123456","description":"it's a 'quoted' text","extra":{"k":"v"},"file_path":"/work/a.vela","id":"01900000-0000-7000-8000-00000000000a","name":"open","notebook_url":"https://example.com/n.vela","status":"Inactive","updated_at":"2026-03-05 05:06:07.000001","version":3,"working_dir":"/work"}
)--";
// Expected text of the project row. Of 20 columns 18 are in the set list: manager_id and
// created_at are read_only, while the generated counters stay in. The marks hash and btree both
// end up as the same plain CREATE INDEX statement. The reference and the enum_values lists have no
// counterpart in the CREATE TABLE, so SQLite enforces neither of them.
constexpr std::string_view project_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {"editable":true}
  status String default=Active index=hash {"auto_initialized":true,"default":"Active","enum_values":"Active | Completed | Archived | Suspended | Terminated | Deleted"}
  visibility String default=Private index=hash {"default":"Private","enum_values":"Public | Internal | Private"}
  description String {"editable":true}
  working_dir String {"nonempty":true,"snapshot":true}
  manager_id Uuid not_null ref=user.id {"read_only":true}
  start_date Date {"editable":true,"snapshot":true}
  end_date Date {"editable":true,"snapshot":true}
  scenario String {"editable":true,"nonempty":true}
  summary String {"editable":true}
  num_tasks u32 default=0 {"default":"0","generated":true}
  num_archived_tasks u32 default=0 {"default":"0","generated":true}
  estimated_manhours u32 default=0 {"default":"0","generated":true}
  actual_manhours u32 default=0 {"default":"0","generated":true}
  total_points u32 default=0 {"default":"0","generated":true}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret:
set-up:
  CREATE TABLE IF NOT EXISTS `project` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `visibility` TEXT DEFAULT 'Private',
  `description` TEXT,
  `working_dir` TEXT,
  `manager_id` TEXT NOT NULL,
  `start_date` DATE,
  `end_date` DATE,
  `scenario` TEXT,
  `summary` TEXT,
  `num_tasks` INTEGER DEFAULT 0,
  `num_archived_tasks` INTEGER DEFAULT 0,
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'project';
  CREATE  INDEX IF NOT EXISTS project_status_index ON `project` (status);
  CREATE  INDEX IF NOT EXISTS project_visibility_index ON `project` (visibility);
  CREATE  INDEX IF NOT EXISTS project_created_at_index ON `project` (created_at);
  CREATE  INDEX IF NOT EXISTS project_updated_at_index ON `project` (updated_at);
  CREATE TABLE IF NOT EXISTS `project` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `visibility` TEXT DEFAULT 'Private',
  `description` TEXT,
  `working_dir` TEXT,
  `manager_id` TEXT NOT NULL,
  `start_date` DATE,
  `end_date` DATE,
  `scenario` TEXT,
  `summary` TEXT,
  `num_tasks` INTEGER DEFAULT 0,
  `num_archived_tasks` INTEGER DEFAULT 0,
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'project';
  CREATE  INDEX IF NOT EXISTS project_status_index ON `project` (status);
  CREATE  INDEX IF NOT EXISTS project_visibility_index ON `project` (visibility);
  CREATE  INDEX IF NOT EXISTS project_created_at_index ON `project` (created_at);
  CREATE  INDEX IF NOT EXISTS project_updated_at_index ON `project` (updated_at);
values: {"actual_manhours":18,"created_at":"2026-03-04 05:06:07.123456","description":"null","end_date":"2026-02-03","estimated_manhours":20,"extra":{"n":1},"id":"01900000-0000-7000-8000-00000000000b","manager_id":"01900000-0000-7000-8000-0000000000ff","name":"Plan","num_archived_tasks":1,"num_tasks":4,"scenario":"Learning","start_date":"2026-01-02","status":"Completed","summary":"sum","total_points":2147483647,"updated_at":"2026-03-05 05:06:07.000001","version":9,"visibility":"Public","working_dir":"/work/plan"}
insert: INSERT INTO `project` (`id`, `name`, `status`, `visibility`, `description`, `working_dir`, `manager_id`, `start_date`, `end_date`, `scenario`, `summary`, `num_tasks`, `num_archived_tasks`, `estimated_manhours`, `actual_manhours`, `total_points`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-00000000000b', 'Plan', 'Completed', 'Public', 'null', '/work/plan', '01900000-0000-7000-8000-0000000000ff', '2026-01-02', '2026-02-03', 'Learning', 'sum', 4, 1, 20, 18, 2147483647, '{"n":1}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 9);
set list: `actual_manhours` = 18, `description` = 'null', `end_date` = '2026-02-03', `estimated_manhours` = 20, `extra` = '{"n":1}', `id` = '01900000-0000-7000-8000-00000000000b', `name` = 'Plan', `num_archived_tasks` = 1, `num_tasks` = 4, `scenario` = 'Learning', `start_date` = '2026-01-02', `status` = 'Completed', `summary` = 'sum', `total_points` = 2147483647, `updated_at` = '2026-03-05 05:06:07.000001', `version` = 9, `visibility` = 'Public', `working_dir` = '/work/plan'
update: UPDATE `project` AS `project` SET `actual_manhours` = 18, `description` = 'null', `end_date` = '2026-02-03', `estimated_manhours` = 20, `extra` = '{"n":1}', `id` = '01900000-0000-7000-8000-00000000000b', `name` = 'Plan', `num_archived_tasks` = 1, `num_tasks` = 4, `scenario` = 'Learning', `start_date` = '2026-01-02', `status` = 'Completed', `summary` = 'sum', `total_points` = 2147483647, `updated_at` = '2026-03-05 05:06:07.000001', `version` = 9, `visibility` = 'Public', `working_dir` = '/work/plan' WHERE id IN (SELECT id FROM `project` AS `project` WHERE `project`.`id` = '01900000-0000-7000-8000-00000000000b'  LIMIT 1);
select: SELECT * FROM `project` AS `project` WHERE `project`.`id` = '01900000-0000-7000-8000-00000000000b'  ;
read: {"actual_manhours":18,"created_at":"2026-03-04 05:06:07.123456","description":"null","end_date":"2026-02-03","estimated_manhours":20,"extra":{"n":1},"id":"01900000-0000-7000-8000-00000000000b","manager_id":"01900000-0000-7000-8000-0000000000ff","name":"Plan","num_archived_tasks":1,"num_tasks":4,"scenario":"Learning","start_date":"2026-01-02","status":"Completed","summary":"sum","total_points":2147483647,"updated_at":"2026-03-05 05:06:07.000001","version":9,"visibility":"Public","working_dir":"/work/plan"}
)--";
// Expected text of the rating row. The set list has 20 of the 23 columns, because user_id,
// rating_date and created_at are read_only. The read line is a row map: created_at turns from
// 05:06:07.123456 into 13:06:07.123456 +0800, rating_date stays a bare date, and extra is absent
// although '{}' was stored. Those differences from the values line belong to the expected result.
constexpr std::string_view rating_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {}
  status String default=Active index=hash {"default":"Active"}
  description String {}
  user_id Uuid not_null ref=user.id {"read_only":true}
  rating_date Date {"read_only":true}
  num_projects u32 default=0 {"default":"0","editable":true}
  num_qualified_projects u32 default=0 {"default":"0","editable":true}
  num_tasks u32 default=0 {"default":"0","editable":true}
  num_qualified_tasks u32 default=0 {"default":"0","editable":true}
  estimated_manhours u32 default=0 {"default":"0","editable":true}
  actual_manhours u32 default=0 {"default":"0","editable":true}
  total_points u32 default=0 {"default":"0","editable":true}
  input_tokens u64 default=0 {"default":"0","editable":true}
  output_tokens u64 default=0 {"default":"0","editable":true}
  total_tokens u64 default=0 {"default":"0","editable":true}
  execution_count u64 default=0 {"default":"0","editable":true}
  total_execution_time f32 {"editable":true}
  usage_duration u64 default=0 {"default":"0","editable":true}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret:
set-up:
  CREATE TABLE IF NOT EXISTS `rating` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `user_id` TEXT NOT NULL,
  `rating_date` DATE,
  `num_projects` INTEGER DEFAULT 0,
  `num_qualified_projects` INTEGER DEFAULT 0,
  `num_tasks` INTEGER DEFAULT 0,
  `num_qualified_tasks` INTEGER DEFAULT 0,
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `total_execution_time` REAL,
  `usage_duration` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'rating';
  CREATE  INDEX IF NOT EXISTS rating_status_index ON `rating` (status);
  CREATE  INDEX IF NOT EXISTS rating_created_at_index ON `rating` (created_at);
  CREATE  INDEX IF NOT EXISTS rating_updated_at_index ON `rating` (updated_at);
  CREATE TABLE IF NOT EXISTS `rating` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `user_id` TEXT NOT NULL,
  `rating_date` DATE,
  `num_projects` INTEGER DEFAULT 0,
  `num_qualified_projects` INTEGER DEFAULT 0,
  `num_tasks` INTEGER DEFAULT 0,
  `num_qualified_tasks` INTEGER DEFAULT 0,
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `total_execution_time` REAL,
  `usage_duration` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'rating';
  CREATE  INDEX IF NOT EXISTS rating_status_index ON `rating` (status);
  CREATE  INDEX IF NOT EXISTS rating_created_at_index ON `rating` (created_at);
  CREATE  INDEX IF NOT EXISTS rating_updated_at_index ON `rating` (updated_at);
values: {"actual_manhours":6,"created_at":"2026-03-04 05:06:07.123456","description":"d","estimated_manhours":5,"execution_count":10,"extra":{},"id":"01900000-0000-7000-8000-00000000000c","input_tokens":8,"name":"day","num_projects":1,"num_qualified_projects":2,"num_qualified_tasks":4,"num_tasks":3,"output_tokens":9,"rating_date":"2026-03-04","status":"Active","total_execution_time":1.25,"total_points":7,"total_tokens":17,"updated_at":"2026-03-05 05:06:07.000001","usage_duration":3600,"user_id":"01900000-0000-7000-8000-0000000000ff","version":2}
insert: INSERT INTO `rating` (`id`, `name`, `status`, `description`, `user_id`, `rating_date`, `num_projects`, `num_qualified_projects`, `num_tasks`, `num_qualified_tasks`, `estimated_manhours`, `actual_manhours`, `total_points`, `input_tokens`, `output_tokens`, `total_tokens`, `execution_count`, `total_execution_time`, `usage_duration`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-00000000000c', 'day', 'Active', 'd', '01900000-0000-7000-8000-0000000000ff', '2026-03-04', 1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 10, 1.25, 3600, '{}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 2);
set list: `actual_manhours` = 6, `description` = 'd', `estimated_manhours` = 5, `execution_count` = 10, `extra` = '{}', `id` = '01900000-0000-7000-8000-00000000000c', `input_tokens` = 8, `name` = 'day', `num_projects` = 1, `num_qualified_projects` = 2, `num_qualified_tasks` = 4, `num_tasks` = 3, `output_tokens` = 9, `status` = 'Active', `total_execution_time` = 1.25, `total_points` = 7, `total_tokens` = 17, `updated_at` = '2026-03-05 05:06:07.000001', `usage_duration` = 3600, `version` = 2
update: UPDATE `rating` AS `rating` SET `actual_manhours` = 6, `description` = 'd', `estimated_manhours` = 5, `execution_count` = 10, `extra` = '{}', `id` = '01900000-0000-7000-8000-00000000000c', `input_tokens` = 8, `name` = 'day', `num_projects` = 1, `num_qualified_projects` = 2, `num_qualified_tasks` = 4, `num_tasks` = 3, `output_tokens` = 9, `status` = 'Active', `total_execution_time` = 1.25, `total_points` = 7, `total_tokens` = 17, `updated_at` = '2026-03-05 05:06:07.000001', `usage_duration` = 3600, `version` = 2 WHERE id IN (SELECT id FROM `rating` AS `rating` WHERE `rating`.`id` = '01900000-0000-7000-8000-00000000000c'  LIMIT 1);
select: SELECT * FROM `rating` AS `rating` WHERE `rating`.`id` = '01900000-0000-7000-8000-00000000000c'  ;
read: {"actual_manhours":6,"created_at":"2026-03-04 13:06:07.123456 +0800","description":"d","estimated_manhours":5,"execution_count":10,"id":"01900000-0000-7000-8000-00000000000c","input_tokens":8,"name":"day","num_projects":1,"num_qualified_projects":2,"num_qualified_tasks":4,"num_tasks":3,"output_tokens":9,"rating_date":"2026-03-04","status":"Active","total_execution_time":1.25,"total_points":7,"total_tokens":17,"updated_at":"2026-03-05 13:06:07.000001 +0800","usage_duration":3600,"user_id":"01900000-0000-7000-8000-0000000000ff","version":2}
)--";
// Expected text of the record row. In the default for the two time columns, %f gives the seconds
// with three decimals and the literal 000 pads them to six, so a time filled in by SQLite, such as
// 07.123000, has the same width as one written by the model. This row brings its own times, so
// that default is not used by its INSERT.
constexpr std::string_view record_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {}
  status String default=Active index=hash {"default":"Active"}
  description String {}
  session_id Uuid {}
  cell_id Uuid {}
  cell_type String {}
  source String {}
  media_type String {}
  mime_type String {}
  content String {}
  raw_text String {}
  integrity String {}
  model String {}
  input_tokens u64 default=0 {"default":"0"}
  output_tokens u64 default=0 {"default":"0"}
  total_tokens u64 default=0 {"default":"0"}
  execution_count u64 default=0 {"default":"0"}
  last_execution_time f32 {}
  total_execution_time f32 {}
  file_path String {}
  notebook_url String {}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret:
set-up:
  CREATE TABLE IF NOT EXISTS `record` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `session_id` TEXT,
  `cell_id` TEXT,
  `cell_type` TEXT,
  `source` TEXT,
  `media_type` TEXT,
  `mime_type` TEXT,
  `content` TEXT,
  `raw_text` TEXT,
  `integrity` TEXT,
  `model` TEXT,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `last_execution_time` REAL,
  `total_execution_time` REAL,
  `file_path` TEXT,
  `notebook_url` TEXT,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'record';
  CREATE  INDEX IF NOT EXISTS record_status_index ON `record` (status);
  CREATE  INDEX IF NOT EXISTS record_created_at_index ON `record` (created_at);
  CREATE  INDEX IF NOT EXISTS record_updated_at_index ON `record` (updated_at);
  CREATE TABLE IF NOT EXISTS `record` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `session_id` TEXT,
  `cell_id` TEXT,
  `cell_type` TEXT,
  `source` TEXT,
  `media_type` TEXT,
  `mime_type` TEXT,
  `content` TEXT,
  `raw_text` TEXT,
  `integrity` TEXT,
  `model` TEXT,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `last_execution_time` REAL,
  `total_execution_time` REAL,
  `file_path` TEXT,
  `notebook_url` TEXT,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'record';
  CREATE  INDEX IF NOT EXISTS record_status_index ON `record` (status);
  CREATE  INDEX IF NOT EXISTS record_created_at_index ON `record` (created_at);
  CREATE  INDEX IF NOT EXISTS record_updated_at_index ON `record` (updated_at);
values: {"cell_id":"01900000-0000-7000-8000-0000000000e2","cell_type":"javascript","content":"2","created_at":"2026-03-04 05:06:07.123456","description":"desc","execution_count":2,"extra":{"list":[1,"two"]},"file_path":"/work/a.vela","id":"01900000-0000-7000-8000-00000000000d","input_tokens":11,"integrity":"sha256-9xoXkrSmRHA83cal4AkUR5ViR8CS/vn4OyDlWPGDxNM=","last_execution_time":0.1,"media_type":"text","mime_type":"text/plain","model":"m","name":"run","notebook_url":"","output_tokens":12,"raw_text":"2","session_id":"01900000-0000-7000-8000-0000000000e1","source":"1 + 1","status":"Active","total_execution_time":0.3,"total_tokens":23,"updated_at":"2026-03-05 05:06:07.000001","version":1}
insert: INSERT INTO `record` (`id`, `name`, `status`, `description`, `session_id`, `cell_id`, `cell_type`, `source`, `media_type`, `mime_type`, `content`, `raw_text`, `integrity`, `model`, `input_tokens`, `output_tokens`, `total_tokens`, `execution_count`, `last_execution_time`, `total_execution_time`, `file_path`, `notebook_url`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-00000000000d', 'run', 'Active', 'desc', '01900000-0000-7000-8000-0000000000e1', '01900000-0000-7000-8000-0000000000e2', 'javascript', '1 + 1', 'text', 'text/plain', '2', '2', 'sha256-9xoXkrSmRHA83cal4AkUR5ViR8CS/vn4OyDlWPGDxNM=', 'm', 11, 12, 23, 2, 0.1, 0.3, '/work/a.vela', '', '{"list":[1,"two"]}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 1);
set list: `cell_id` = '01900000-0000-7000-8000-0000000000e2', `cell_type` = 'javascript', `content` = '2', `description` = 'desc', `execution_count` = 2, `extra` = '{"list":[1,"two"]}', `file_path` = '/work/a.vela', `id` = '01900000-0000-7000-8000-00000000000d', `input_tokens` = 11, `integrity` = 'sha256-9xoXkrSmRHA83cal4AkUR5ViR8CS/vn4OyDlWPGDxNM=', `last_execution_time` = 0.1, `media_type` = 'text', `mime_type` = 'text/plain', `model` = 'm', `name` = 'run', `notebook_url` = '', `output_tokens` = 12, `raw_text` = '2', `session_id` = '01900000-0000-7000-8000-0000000000e1', `source` = '1 + 1', `status` = 'Active', `total_execution_time` = 0.3, `total_tokens` = 23, `updated_at` = '2026-03-05 05:06:07.000001', `version` = 1
update: UPDATE `record` AS `record` SET `cell_id` = '01900000-0000-7000-8000-0000000000e2', `cell_type` = 'javascript', `content` = '2', `description` = 'desc', `execution_count` = 2, `extra` = '{"list":[1,"two"]}', `file_path` = '/work/a.vela', `id` = '01900000-0000-7000-8000-00000000000d', `input_tokens` = 11, `integrity` = 'sha256-9xoXkrSmRHA83cal4AkUR5ViR8CS/vn4OyDlWPGDxNM=', `last_execution_time` = 0.1, `media_type` = 'text', `mime_type` = 'text/plain', `model` = 'm', `name` = 'run', `notebook_url` = '', `output_tokens` = 12, `raw_text` = '2', `session_id` = '01900000-0000-7000-8000-0000000000e1', `source` = '1 + 1', `status` = 'Active', `total_execution_time` = 0.3, `total_tokens` = 23, `updated_at` = '2026-03-05 05:06:07.000001', `version` = 1 WHERE id IN (SELECT id FROM `record` AS `record` WHERE `record`.`id` = '01900000-0000-7000-8000-00000000000d'  LIMIT 1);
select: SELECT * FROM `record` AS `record` WHERE `record`.`id` = '01900000-0000-7000-8000-00000000000d'  ;
read: {"cell_id":"01900000-0000-7000-8000-0000000000e2","cell_type":"javascript","content":"2","created_at":"2026-03-04 05:06:07.123456","description":"desc","execution_count":2,"extra":{"list":[1,"two"]},"file_path":"/work/a.vela","id":"01900000-0000-7000-8000-00000000000d","input_tokens":11,"integrity":"sha256-9xoXkrSmRHA83cal4AkUR5ViR8CS/vn4OyDlWPGDxNM=","last_execution_time":0.1,"media_type":"text","mime_type":"text/plain","model":"m","name":"run","notebook_url":"","output_tokens":12,"raw_text":"2","session_id":"01900000-0000-7000-8000-0000000000e1","source":"1 + 1","status":"Active","total_execution_time":0.3,"total_tokens":23,"updated_at":"2026-03-05 05:06:07.000001","version":1}
)--";
// Expected text of the session row. device_id is listed as secret although its attribute map holds
// read_only and not the write_only seen on the secret columns of user. The set list has 15 of 17
// columns, without device_id and created_at. As a row map the read line gives all four date-times
// with +0800, and it does return device_id.
constexpr std::string_view session_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {}
  status String default=Active index=hash {"default":"Active"}
  description String {}
  device_id String not_null {"read_only":true}
  start_time DateTime {}
  end_time DateTime {}
  usage_duration u64 default=0 {"default":"0"}
  input_tokens u64 default=0 {"default":"0","generated":true}
  output_tokens u64 default=0 {"default":"0","generated":true}
  total_tokens u64 default=0 {"default":"0","generated":true}
  execution_count u64 default=0 {"default":"0","generated":true}
  total_execution_time f32 {"generated":true}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret: device_id
set-up:
  CREATE TABLE IF NOT EXISTS `session` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `device_id` TEXT NOT NULL,
  `start_time` DATETIME,
  `end_time` DATETIME,
  `usage_duration` INTEGER DEFAULT 0,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `total_execution_time` REAL,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'session';
  CREATE  INDEX IF NOT EXISTS session_status_index ON `session` (status);
  CREATE  INDEX IF NOT EXISTS session_created_at_index ON `session` (created_at);
  CREATE  INDEX IF NOT EXISTS session_updated_at_index ON `session` (updated_at);
  CREATE TABLE IF NOT EXISTS `session` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `device_id` TEXT NOT NULL,
  `start_time` DATETIME,
  `end_time` DATETIME,
  `usage_duration` INTEGER DEFAULT 0,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `total_execution_time` REAL,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'session';
  CREATE  INDEX IF NOT EXISTS session_status_index ON `session` (status);
  CREATE  INDEX IF NOT EXISTS session_created_at_index ON `session` (created_at);
  CREATE  INDEX IF NOT EXISTS session_updated_at_index ON `session` (updated_at);
values: {"created_at":"2026-03-04 05:06:07.123456","description":"one day","device_id":"device-secret","end_time":"2026-03-04 06:06:07.500000","execution_count":4,"extra":{},"id":"01900000-0000-7000-8000-00000000000e","input_tokens":1,"name":"s","output_tokens":2,"start_time":"2026-03-04 05:06:07.123456","status":"Active","total_execution_time":2.5,"total_tokens":3,"updated_at":"2026-03-05 05:06:07.000001","usage_duration":3600,"version":5}
insert: INSERT INTO `session` (`id`, `name`, `status`, `description`, `device_id`, `start_time`, `end_time`, `usage_duration`, `input_tokens`, `output_tokens`, `total_tokens`, `execution_count`, `total_execution_time`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-00000000000e', 's', 'Active', 'one day', 'device-secret', '2026-03-04 05:06:07.123456', '2026-03-04 06:06:07.500000', 3600, 1, 2, 3, 4, 2.5, '{}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 5);
set list: `description` = 'one day', `end_time` = '2026-03-04 06:06:07.500000', `execution_count` = 4, `extra` = '{}', `id` = '01900000-0000-7000-8000-00000000000e', `input_tokens` = 1, `name` = 's', `output_tokens` = 2, `start_time` = '2026-03-04 05:06:07.123456', `status` = 'Active', `total_execution_time` = 2.5, `total_tokens` = 3, `updated_at` = '2026-03-05 05:06:07.000001', `usage_duration` = 3600, `version` = 5
update: UPDATE `session` AS `session` SET `description` = 'one day', `end_time` = '2026-03-04 06:06:07.500000', `execution_count` = 4, `extra` = '{}', `id` = '01900000-0000-7000-8000-00000000000e', `input_tokens` = 1, `name` = 's', `output_tokens` = 2, `start_time` = '2026-03-04 05:06:07.123456', `status` = 'Active', `total_execution_time` = 2.5, `total_tokens` = 3, `updated_at` = '2026-03-05 05:06:07.000001', `usage_duration` = 3600, `version` = 5 WHERE id IN (SELECT id FROM `session` AS `session` WHERE `session`.`id` = '01900000-0000-7000-8000-00000000000e'  LIMIT 1);
select: SELECT * FROM `session` AS `session` WHERE `session`.`id` = '01900000-0000-7000-8000-00000000000e'  ;
read: {"created_at":"2026-03-04 13:06:07.123456 +0800","description":"one day","device_id":"device-secret","end_time":"2026-03-04 14:06:07.500000 +0800","execution_count":4,"id":"01900000-0000-7000-8000-00000000000e","input_tokens":1,"name":"s","output_tokens":2,"start_time":"2026-03-04 13:06:07.123456 +0800","status":"Active","total_execution_time":2.5,"total_tokens":3,"updated_at":"2026-03-05 13:06:07.000001 +0800","usage_duration":3600,"version":5}
)--";
constexpr std::string_view task_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {"editable":true}
  status String default=Active index=hash {"auto_initialized":true,"default":"Active","enum_values":"Active | Completed | Archived | Suspended | Terminated | Deleted"}
  visibility String default=Private index=hash {"default":"Private","enum_values":"Public | Internal | Private"}
  description String {"editable":true}
  file_path String {"nonempty":true,"snapshot":true}
  manager_id Uuid not_null ref=user.id {"read_only":true}
  project_id Uuid not_null ref=project.id {"snapshot":true}
  start_date Date {"editable":true,"snapshot":true}
  end_date Date {"editable":true,"snapshot":true}
  priority String default=P2 index=hash {"default":"P2","enum_values":"P0 | P1 | P2 | P3 | P4"}
  fixed_points u32 default=0 {"default":"0"}
  summary String {"editable":true}
  difficulty_level String default=Easy index=hash {"default":"Easy","editable":true,"enum_values":"Easy | Moderate | Difficult | Technical | Challenging"}
  estimated_manhours u32 default=0 {"default":"0","maximum":100,"minimum":0}
  actual_manhours u32 default=0 {"default":"0","editable":true,"maximum":200,"minimum":0}
  value_points u32 default=0 {"default":"0","generated":true}
  quality_score u32 default=50 {"default":"50","maximum":100,"minimum":0}
  efficiency_score u32 default=50 {"default":"50","maximum":100,"minimum":0}
  bonus_points u32 default=0 {"default":"0","maximum":100,"minimum":0}
  penalty_points u32 default=0 {"default":"0","maximum":100,"minimum":0}
  total_points u32 default=0 {"default":"0","generated":true}
  final_points u32 default=0 {"default":"0","generated":true}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret:
set-up:
  CREATE TABLE IF NOT EXISTS `task` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `visibility` TEXT DEFAULT 'Private',
  `description` TEXT,
  `file_path` TEXT,
  `manager_id` TEXT NOT NULL,
  `project_id` TEXT NOT NULL,
  `start_date` DATE,
  `end_date` DATE,
  `priority` TEXT DEFAULT 'P2',
  `fixed_points` INTEGER DEFAULT 0,
  `summary` TEXT,
  `difficulty_level` TEXT DEFAULT 'Easy',
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `value_points` INTEGER DEFAULT 0,
  `quality_score` INTEGER DEFAULT 50,
  `efficiency_score` INTEGER DEFAULT 50,
  `bonus_points` INTEGER DEFAULT 0,
  `penalty_points` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `final_points` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'task';
  CREATE  INDEX IF NOT EXISTS task_status_index ON `task` (status);
  CREATE  INDEX IF NOT EXISTS task_visibility_index ON `task` (visibility);
  CREATE  INDEX IF NOT EXISTS task_priority_index ON `task` (priority);
  CREATE  INDEX IF NOT EXISTS task_difficulty_level_index ON `task` (difficulty_level);
  CREATE  INDEX IF NOT EXISTS task_created_at_index ON `task` (created_at);
  CREATE  INDEX IF NOT EXISTS task_updated_at_index ON `task` (updated_at);
  CREATE TABLE IF NOT EXISTS `task` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `visibility` TEXT DEFAULT 'Private',
  `description` TEXT,
  `file_path` TEXT,
  `manager_id` TEXT NOT NULL,
  `project_id` TEXT NOT NULL,
  `start_date` DATE,
  `end_date` DATE,
  `priority` TEXT DEFAULT 'P2',
  `fixed_points` INTEGER DEFAULT 0,
  `summary` TEXT,
  `difficulty_level` TEXT DEFAULT 'Easy',
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `value_points` INTEGER DEFAULT 0,
  `quality_score` INTEGER DEFAULT 50,
  `efficiency_score` INTEGER DEFAULT 50,
  `bonus_points` INTEGER DEFAULT 0,
  `penalty_points` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `final_points` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'task';
  CREATE  INDEX IF NOT EXISTS task_status_index ON `task` (status);
  CREATE  INDEX IF NOT EXISTS task_visibility_index ON `task` (visibility);
  CREATE  INDEX IF NOT EXISTS task_priority_index ON `task` (priority);
  CREATE  INDEX IF NOT EXISTS task_difficulty_level_index ON `task` (difficulty_level);
  CREATE  INDEX IF NOT EXISTS task_created_at_index ON `task` (created_at);
  CREATE  INDEX IF NOT EXISTS task_updated_at_index ON `task` (updated_at);
values: {"actual_manhours":12,"bonus_points":5,"created_at":"2026-03-04 05:06:07.123456","description":"d","difficulty_level":"Technical","efficiency_score":70,"end_date":"2026-01-09","estimated_manhours":10,"extra":{},"file_path":"/work/plan/a.vela","final_points":66,"fixed_points":0,"id":"01900000-0000-7000-8000-00000000000f","manager_id":"01900000-0000-7000-8000-0000000000ff","name":"Write","penalty_points":1,"priority":"P0","project_id":"01900000-0000-7000-8000-00000000000b","quality_score":60,"start_date":"2026-01-02","status":"Suspended","summary":"s","total_points":66,"updated_at":"2026-03-05 05:06:07.000001","value_points":48,"version":4,"visibility":"Internal"}
insert: INSERT INTO `task` (`id`, `name`, `status`, `visibility`, `description`, `file_path`, `manager_id`, `project_id`, `start_date`, `end_date`, `priority`, `fixed_points`, `summary`, `difficulty_level`, `estimated_manhours`, `actual_manhours`, `value_points`, `quality_score`, `efficiency_score`, `bonus_points`, `penalty_points`, `total_points`, `final_points`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-00000000000f', 'Write', 'Suspended', 'Internal', 'd', '/work/plan/a.vela', '01900000-0000-7000-8000-0000000000ff', '01900000-0000-7000-8000-00000000000b', '2026-01-02', '2026-01-09', 'P0', 0, 's', 'Technical', 10, 12, 48, 60, 70, 5, 1, 66, 66, '{}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 4);
set list: `actual_manhours` = 12, `bonus_points` = 5, `description` = 'd', `difficulty_level` = 'Technical', `efficiency_score` = 70, `end_date` = '2026-01-09', `estimated_manhours` = 10, `extra` = '{}', `file_path` = '/work/plan/a.vela', `final_points` = 66, `fixed_points` = 0, `id` = '01900000-0000-7000-8000-00000000000f', `name` = 'Write', `penalty_points` = 1, `priority` = 'P0', `project_id` = '01900000-0000-7000-8000-00000000000b', `quality_score` = 60, `start_date` = '2026-01-02', `status` = 'Suspended', `summary` = 's', `total_points` = 66, `updated_at` = '2026-03-05 05:06:07.000001', `value_points` = 48, `version` = 4, `visibility` = 'Internal'
update: UPDATE `task` AS `task` SET `actual_manhours` = 12, `bonus_points` = 5, `description` = 'd', `difficulty_level` = 'Technical', `efficiency_score` = 70, `end_date` = '2026-01-09', `estimated_manhours` = 10, `extra` = '{}', `file_path` = '/work/plan/a.vela', `final_points` = 66, `fixed_points` = 0, `id` = '01900000-0000-7000-8000-00000000000f', `name` = 'Write', `penalty_points` = 1, `priority` = 'P0', `project_id` = '01900000-0000-7000-8000-00000000000b', `quality_score` = 60, `start_date` = '2026-01-02', `status` = 'Suspended', `summary` = 's', `total_points` = 66, `updated_at` = '2026-03-05 05:06:07.000001', `value_points` = 48, `version` = 4, `visibility` = 'Internal' WHERE id IN (SELECT id FROM `task` AS `task` WHERE `task`.`id` = '01900000-0000-7000-8000-00000000000f'  LIMIT 1);
select: SELECT * FROM `task` AS `task` WHERE `task`.`id` = '01900000-0000-7000-8000-00000000000f'  ;
read: {"actual_manhours":12,"bonus_points":5,"created_at":"2026-03-04 05:06:07.123456","description":"d","difficulty_level":"Technical","efficiency_score":70,"end_date":"2026-01-09","estimated_manhours":10,"extra":{},"file_path":"/work/plan/a.vela","final_points":66,"fixed_points":0,"id":"01900000-0000-7000-8000-00000000000f","manager_id":"01900000-0000-7000-8000-0000000000ff","name":"Write","penalty_points":1,"priority":"P0","project_id":"01900000-0000-7000-8000-00000000000b","quality_score":60,"start_date":"2026-01-02","status":"Suspended","summary":"s","total_points":66,"updated_at":"2026-03-05 05:06:07.000001","value_points":48,"version":4,"visibility":"Internal"}
)--";
// Expected text of the user row. Only created_at is read_only, so 34 of 35 columns are in the set
// list, the secret ones included. The unique attribute of access_key_id and device_id leads to
// neither a UNIQUE clause nor a unique index in the set-up statements. The spelling of the gender
// default must match in the mark, the attribute map and the SQL.
constexpr std::string_view user_text = R"--(
columns:
  id Uuid not_null {"constructor":true,"primary_key":true}
  name String {"editable":true}
  status String default=Active index=hash {"default":"Active"}
  description String {}
  access_key_id String not_null {"constructor":true,"unique":true,"write_only":true}
  device_id String not_null {"unique":true,"write_only":true}
  mobile String {}
  email String {"format":"email"}
  avatar String {"format":"uri"}
  profile String {"format":"uri"}
  website String {"format":"uri"}
  gender String default=Unkown {"default":"Unkown","enum_values":"Female | Male | Unkown"}
  birthdate Date {}
  signature String {"editable":true}
  scenarios Vec<String> {"constructor":true,"editable":true,"nonempty":true,"unique_items":true}
  num_projects u32 default=0 {"default":"0","generated":true}
  num_qualified_projects u32 default=0 {"default":"0","generated":true}
  num_tasks u32 default=0 {"default":"0","generated":true}
  num_qualified_tasks u32 default=0 {"default":"0","generated":true}
  estimated_manhours u32 default=0 {"default":"0","generated":true}
  actual_manhours u32 default=0 {"default":"0","generated":true}
  monthly_points u32 default=0 {"default":"0","generated":true}
  quarterly_points u32 default=0 {"default":"0","generated":true}
  yearly_points u32 default=0 {"default":"0","generated":true}
  total_points u32 default=0 {"default":"0","generated":true}
  input_tokens u64 default=0 {"default":"0","generated":true}
  output_tokens u64 default=0 {"default":"0","generated":true}
  total_tokens u64 default=0 {"default":"0","generated":true}
  execution_count u64 default=0 {"default":"0","generated":true}
  total_execution_time f32 {"generated":true}
  usage_duration u64 default=0 {"default":"0","generated":true}
  extra Map {}
  created_at DateTime default=now index=btree {"default":"now","read_only":true,"reserved":true}
  updated_at DateTime default=now index=btree {"default":"now","reserved":true}
  version u64 default=0 {"default":"0"}
secret: access_key_id device_id
set-up:
  CREATE TABLE IF NOT EXISTS `user` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `access_key_id` TEXT NOT NULL,
  `device_id` TEXT NOT NULL,
  `mobile` TEXT,
  `email` TEXT,
  `avatar` TEXT,
  `profile` TEXT,
  `website` TEXT,
  `gender` TEXT DEFAULT 'Unkown',
  `birthdate` DATE,
  `signature` TEXT,
  `scenarios` TEXT,
  `num_projects` INTEGER DEFAULT 0,
  `num_qualified_projects` INTEGER DEFAULT 0,
  `num_tasks` INTEGER DEFAULT 0,
  `num_qualified_tasks` INTEGER DEFAULT 0,
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `monthly_points` INTEGER DEFAULT 0,
  `quarterly_points` INTEGER DEFAULT 0,
  `yearly_points` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `total_execution_time` REAL,
  `usage_duration` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'user';
  CREATE  INDEX IF NOT EXISTS user_status_index ON `user` (status);
  CREATE  INDEX IF NOT EXISTS user_created_at_index ON `user` (created_at);
  CREATE  INDEX IF NOT EXISTS user_updated_at_index ON `user` (updated_at);
  CREATE TABLE IF NOT EXISTS `user` (
  `id` TEXT PRIMARY KEY NOT NULL,
  `name` TEXT,
  `status` TEXT DEFAULT 'Active',
  `description` TEXT,
  `access_key_id` TEXT NOT NULL,
  `device_id` TEXT NOT NULL,
  `mobile` TEXT,
  `email` TEXT,
  `avatar` TEXT,
  `profile` TEXT,
  `website` TEXT,
  `gender` TEXT DEFAULT 'Unkown',
  `birthdate` DATE,
  `signature` TEXT,
  `scenarios` TEXT,
  `num_projects` INTEGER DEFAULT 0,
  `num_qualified_projects` INTEGER DEFAULT 0,
  `num_tasks` INTEGER DEFAULT 0,
  `num_qualified_tasks` INTEGER DEFAULT 0,
  `estimated_manhours` INTEGER DEFAULT 0,
  `actual_manhours` INTEGER DEFAULT 0,
  `monthly_points` INTEGER DEFAULT 0,
  `quarterly_points` INTEGER DEFAULT 0,
  `yearly_points` INTEGER DEFAULT 0,
  `total_points` INTEGER DEFAULT 0,
  `input_tokens` INTEGER DEFAULT 0,
  `output_tokens` INTEGER DEFAULT 0,
  `total_tokens` INTEGER DEFAULT 0,
  `execution_count` INTEGER DEFAULT 0,
  `total_execution_time` REAL,
  `usage_duration` INTEGER DEFAULT 0,
  `extra` TEXT,
  `created_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `updated_at` DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%f000', 'now')),
  `version` INTEGER DEFAULT 0
);
  SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p
                        ON m.name <> p.name WHERE m.name = 'user';
  CREATE  INDEX IF NOT EXISTS user_status_index ON `user` (status);
  CREATE  INDEX IF NOT EXISTS user_created_at_index ON `user` (created_at);
  CREATE  INDEX IF NOT EXISTS user_updated_at_index ON `user` (updated_at);
values: {"access_key_id":"AKIAEXAMPLEKEY000000","actual_manhours":6,"avatar":"https://example.com/a.png","birthdate":"1990-12-10","created_at":"2026-03-04 05:06:07.123456","description":"d","device_id":"device-secret","email":"ada@example.com","estimated_manhours":5,"execution_count":13,"extra":{"theme":"dark"},"gender":"Female","id":"01900000-0000-7000-8000-0000000000ff","input_tokens":11,"mobile":"+1 555","monthly_points":7,"name":"Ada","num_projects":1,"num_qualified_projects":2,"num_qualified_tasks":4,"num_tasks":3,"output_tokens":12,"profile":"https://example.com/p","quarterly_points":8,"scenarios":["Learning","Research"],"signature":"sig","status":"Active","total_execution_time":14.5,"total_points":10,"total_tokens":23,"updated_at":"2026-03-05 05:06:07.000001","usage_duration":15,"version":6,"website":"https://example.com","yearly_points":9}
insert: INSERT INTO `user` (`id`, `name`, `status`, `description`, `access_key_id`, `device_id`, `mobile`, `email`, `avatar`, `profile`, `website`, `gender`, `birthdate`, `signature`, `scenarios`, `num_projects`, `num_qualified_projects`, `num_tasks`, `num_qualified_tasks`, `estimated_manhours`, `actual_manhours`, `monthly_points`, `quarterly_points`, `yearly_points`, `total_points`, `input_tokens`, `output_tokens`, `total_tokens`, `execution_count`, `total_execution_time`, `usage_duration`, `extra`, `created_at`, `updated_at`, `version`) VALUES ('01900000-0000-7000-8000-0000000000ff', 'Ada', 'Active', 'd', 'AKIAEXAMPLEKEY000000', 'device-secret', '+1 555', 'ada@example.com', 'https://example.com/a.png', 'https://example.com/p', 'https://example.com', 'Female', '1990-12-10', 'sig', json_array('Learning','Research'), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 23, 13, 14.5, 15, '{"theme":"dark"}', '2026-03-04 05:06:07.123456', '2026-03-05 05:06:07.000001', 6);
set list: `access_key_id` = 'AKIAEXAMPLEKEY000000', `actual_manhours` = 6, `avatar` = 'https://example.com/a.png', `birthdate` = '1990-12-10', `description` = 'd', `device_id` = 'device-secret', `email` = 'ada@example.com', `estimated_manhours` = 5, `execution_count` = 13, `extra` = '{"theme":"dark"}', `gender` = 'Female', `id` = '01900000-0000-7000-8000-0000000000ff', `input_tokens` = 11, `mobile` = '+1 555', `monthly_points` = 7, `name` = 'Ada', `num_projects` = 1, `num_qualified_projects` = 2, `num_qualified_tasks` = 4, `num_tasks` = 3, `output_tokens` = 12, `profile` = 'https://example.com/p', `quarterly_points` = 8, `scenarios` = json_array('Learning','Research'), `signature` = 'sig', `status` = 'Active', `total_execution_time` = 14.5, `total_points` = 10, `total_tokens` = 23, `updated_at` = '2026-03-05 05:06:07.000001', `usage_duration` = 15, `version` = 6, `website` = 'https://example.com', `yearly_points` = 9
update: UPDATE `user` AS `user` SET `access_key_id` = 'AKIAEXAMPLEKEY000000', `actual_manhours` = 6, `avatar` = 'https://example.com/a.png', `birthdate` = '1990-12-10', `description` = 'd', `device_id` = 'device-secret', `email` = 'ada@example.com', `estimated_manhours` = 5, `execution_count` = 13, `extra` = '{"theme":"dark"}', `gender` = 'Female', `id` = '01900000-0000-7000-8000-0000000000ff', `input_tokens` = 11, `mobile` = '+1 555', `monthly_points` = 7, `name` = 'Ada', `num_projects` = 1, `num_qualified_projects` = 2, `num_qualified_tasks` = 4, `num_tasks` = 3, `output_tokens` = 12, `profile` = 'https://example.com/p', `quarterly_points` = 8, `scenarios` = json_array('Learning','Research'), `signature` = 'sig', `status` = 'Active', `total_execution_time` = 14.5, `total_points` = 10, `total_tokens` = 23, `updated_at` = '2026-03-05 05:06:07.000001', `usage_duration` = 15, `version` = 6, `website` = 'https://example.com', `yearly_points` = 9 WHERE id IN (SELECT id FROM `user` AS `user` WHERE `user`.`id` = '01900000-0000-7000-8000-0000000000ff'  LIMIT 1);
select: SELECT * FROM `user` AS `user` WHERE `user`.`id` = '01900000-0000-7000-8000-0000000000ff'  ;
read: {"access_key_id":"","actual_manhours":6,"avatar":"https://example.com/a.png","birthdate":"1990-12-10","created_at":"2026-03-04 05:06:07.123456","description":"d","device_id":"","email":"ada@example.com","estimated_manhours":5,"execution_count":13,"extra":{"theme":"dark"},"gender":"Female","id":"01900000-0000-7000-8000-0000000000ff","input_tokens":11,"mobile":"+1 555","monthly_points":7,"name":"Ada","num_projects":1,"num_qualified_projects":2,"num_qualified_tasks":4,"num_tasks":3,"output_tokens":12,"profile":"https://example.com/p","quarterly_points":8,"scenarios":["Learning","Research"],"signature":"sig","status":"Active","total_execution_time":14.5,"total_points":10,"total_tokens":23,"updated_at":"2026-03-05 05:06:07.000001","usage_duration":15,"version":6,"website":"https://example.com","yearly_points":9}
)--";
// clang-format on

TEST(StoredRows, EveryModelDeclaresWritesAndReadsItsRowAsBefore)
{
    using namespace vela_engine::model;
    // Row maps give date-times in the local zone; one east of UTC shows that offset.
    test_support::ScopedTimeZone const zone("UTC-8");
    // Each entry follows the field order of StoredCase. The plain builder functions convert to
    // std::function, and a decode function goes through decoded_by to become a ReadBack. The zone
    // object above lives until the end of the test, so it covers the whole loop; POSIX zone
    // strings count westward, so UTC-8 means eight hours east. A further model needs a builder, a
    // reader, an expected literal and an entry here.
    StoredCase const cases[] = {
        { "activity", &Tables::activity, activity_values, decoded_by(&activity::Activity::decode_row), activity_text },
        { "project", &Tables::project, project_values, decoded_by(&project::Project::decode_row), project_text },
        { "rating", &Tables::rating, rating_values, as_row_map(), rating_text },
        { "record", &Tables::record, record_values, decoded_by(&record::Record::decode_row), record_text },
        { "session", &Tables::session, session_values, as_row_map(), session_text },
        { "task", &Tables::task, task_values, decoded_by(&task::Task::decode_row), task_text },
        { "user", &Tables::user, user_values, decoded_by(&user::User::decode_row), user_text },
    };
    for (auto const& c : cases) {
        // Adds the model's name to the messages of failures in this round, including those raised
        // inside stored_text, whose own lines are the same for all seven models.
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the recorded statements of one model cannot run into the
        // set-up section of the next.
        DatabaseFixture fixture;
        // The inner brackets are needed because a call binds more tightly than .* does; without
        // them the code would try to call c.table itself. c.values() runs here, under the shifted
        // zone, so the date-time literals are parsed in the same zone in which the row is later
        // read.
        auto const text = stored_text(fixture, (fixture.tables().*c.table)(), c.values(), c.read_back);
        // The literals start with a line break after their opening bracket, to keep the text at
        // the margin, and substr(1) removes it. The line break at the end stays, since stored_text
        // ends its last line with one too. The whole actual text is printed on failure, so it can
        // be set against the literal as one piece.
        EXPECT_EQ(text, c.expected.substr(1)) << text;
    }
}

} // namespace

/*
 * Holds the task model: its defaults, its columns, the reading of submitted maps, the checks
 * before insertion and the points arithmetic. One static field list drives the table definition,
 * the serialized row and the decoding of a row. `read_map` fills members from named keys, and the
 * upper bounds are checked later by `validate_before_insert`, which also queries the user and
 * project tables. `insert` runs that validation and passes the findings and the row to
 * `insert_checked`. The compute methods return numbers from the current fields and store nothing,
 * and `insert` does not call them, so a caller that wants the points saved must assign them first.
 */
#include "vela_engine/model/task.hpp"

#include "map_reading.hpp"
#include "reference_check.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vela_engine::model::task {

namespace {

    // Kept in 64 bits so that `std::min` can compare it with a 64-bit result before that is
    // narrowed.
    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

    // The weight is the position in `difficulty_values` plus one, so the first level counts 1 and
    // the third 3; reordering that list changes the points. A level that is not in the list weighs
    // 0, which makes the value points 0 and leaves only bonus less penalty in the total.
    std::uint64_t difficulty_factor(std::string_view level)
    {
        auto const found = std::find(difficulty_values.begin(), difficulty_values.end(), level);
        if (found == difficulty_values.end())
            return 0;
        return static_cast<std::uint64_t>(found - difficulty_values.begin()) + 1;
    }

    std::uint64_t saturating_multiply(std::uint64_t left, std::uint64_t right)
    {
        // The test divides before anything is multiplied, because a product that has wrapped no
        // longer shows it. A zero `left` is let through first, as it would otherwise be the
        // divisor.
        if (left != 0 && right > std::numeric_limits<std::uint64_t>::max() / left)
            return std::numeric_limits<std::uint64_t>::max();
        return left * right;
    }

} // namespace

// `end_date` copies `start_date` instead of asking for today again, so the two agree even if
// midnight passes in between. Members are initialized in the order of their declaration, so
// `start_date` has to stay declared ahead of `end_date`.
Task::Task()
    : start_date(today())
    , end_date(start_date)
    , created_at(tarn_core::datetime::DateTime::now())
    , updated_at(tarn_core::datetime::DateTime::now())
{
}

// Adds to the constructor's dates the id and the starting values of a new task. The texts and
// scores repeat the column defaults in `fields`, so change both together. `file_path`,
// `manager_id` and `project_id` are not set here, yet validation checks them, so the caller must
// fill them before inserting.
Task Task::create()
{
    Task task;
    task.id = tarn_core::uuid::Uuid::now_v7();
    task.status = "Active";
    task.visibility = "Private";
    task.priority = "P2";
    task.difficulty_level = "Easy";
    task.quality_score = 50;
    task.efficiency_score = 50;
    return task;
}

tarn_orm::schema::FieldList<Task> const& Task::fields()
{
    // The maximums passed to this helper appear again in the `bounds` table of
    // `validate_before_insert`; a new limit has to go into both places.
    auto const bounded = [](std::string_view name, std::string_view fallback, unsigned maximum) {
        return ColumnBuilder(name, "u32").attribute("minimum", 0).attribute("maximum", maximum).default_value(fallback);
    };
    static tarn_orm::schema::FieldList<Task> const fields {
        { primary_key_column(), &Task::id },
        { ColumnBuilder("name", "String").flag("editable"), &Task::name },
        { ColumnBuilder("status", "String")
                .flag("auto_initialized")
                .attribute("enum_values", "Active | Completed | Archived | Suspended | Terminated | Deleted")
                .default_value("Active")
                .index("hash"),
            &Task::status },
        { ColumnBuilder("visibility", "String")
                .attribute("enum_values", "Public | Internal | Private")
                .default_value("Private")
                .index("hash"),
            &Task::visibility },
        { ColumnBuilder("description", "String").flag("editable"), &Task::description },
        { ColumnBuilder("file_path", "String").flag("nonempty").flag("snapshot"), &Task::file_path },
        { ColumnBuilder("manager_id", "Uuid").not_null().reference("user").flag("read_only"), &Task::manager_id },
        { ColumnBuilder("project_id", "Uuid").not_null().reference("project").flag("snapshot"), &Task::project_id },
        { ColumnBuilder("start_date", "Date").flag("editable").flag("snapshot"), &Task::start_date },
        { ColumnBuilder("end_date", "Date").flag("editable").flag("snapshot"), &Task::end_date },
        { ColumnBuilder("priority", "String")
                .attribute("enum_values", "P0 | P1 | P2 | P3 | P4")
                .default_value("P2")
                .index("hash"),
            &Task::priority },
        { ColumnBuilder("fixed_points", "u32").default_value("0"), &Task::fixed_points },
        { ColumnBuilder("summary", "String").flag("editable"), &Task::summary },
        { ColumnBuilder("difficulty_level", "String")
                .flag("editable")
                .attribute("enum_values", "Easy | Moderate | Difficult | Technical | Challenging")
                .default_value("Easy")
                .index("hash"),
            &Task::difficulty_level },
        { bounded("estimated_manhours", "0", 100), &Task::estimated_manhours },
        { bounded("actual_manhours", "0", max_actual_manhours).flag("editable"), &Task::actual_manhours },
        { ColumnBuilder("value_points", "u32").flag("generated").default_value("0"), &Task::value_points },
        { bounded("quality_score", "50", 100), &Task::quality_score },
        { bounded("efficiency_score", "50", 100), &Task::efficiency_score },
        { bounded("bonus_points", "0", 100), &Task::bonus_points },
        { bounded("penalty_points", "0", 100), &Task::penalty_points },
        { ColumnBuilder("total_points", "u32").flag("generated").default_value("0"), &Task::total_points },
        { ColumnBuilder("final_points", "u32").flag("generated").default_value("0"), &Task::final_points },
        { extra_column(), &Task::extra },
        { created_at_column(), &Task::created_at },
        { updated_at_column(), &Task::updated_at },
        { version_column(), &Task::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition Task::definition(std::string_view table_namespace)
{
    return definition_of(fields().columns(table_namespace));
}

tarn_core::validation::Validation Task::read_map(tarn_core::json::Map const& map)
{
    // Only members named here can be set by key. `manager_id`, the computed points, the timestamps
    // and the version are left out, so a submitted map does not change those members and the
    // caller stays in charge of them.
    return read_submitted_map(map, [this](MapReader& reader) {
        reader.read_uuid("id", id);
        reader.read_text("name", name);
        reader.read_text("status", status);
        reader.read_text("visibility", visibility);
        reader.read_text("description", description);
        reader.read_text("file_path", file_path);
        reader.read_uuid("project_id", project_id);
        reader.read_date("start_date", start_date);
        reader.read_date("end_date", end_date);
        reader.read_text("priority", priority);
        reader.read_u32("fixed_points", fixed_points);
        reader.read_text("summary", summary);
        reader.read_text("difficulty_level", difficulty_level);
        reader.read_u32("estimated_manhours", estimated_manhours);
        reader.read_u32("actual_manhours", actual_manhours);
        reader.read_u32("quality_score", quality_score);
        reader.read_u32("efficiency_score", efficiency_score);
        reader.read_u32("bonus_points", bonus_points);
        reader.read_u32("penalty_points", penalty_points);
        reader.read_extra(extra);
    });
}

tarn_core::Result<tarn_core::validation::Validation> Task::validate_before_insert(Tables const& tables) const
{
    tarn_core::validation::Validation validation;
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    check_allowed(validation, "status", status, project::status_values);
    check_allowed(validation, "visibility", visibility, project::visibility_values);
    if (file_path.empty())
        validation.record("file_path", "it should be nonempty");
    // Both lookups run even when earlier checks have recorded something. If a query fails, the
    // method returns its error and the findings gathered so far are lost, since `validation` is
    // local.
    TARN_TRY(check_reference(validation, "manager_id", manager_id, tables.user()));
    TARN_TRY(check_reference(validation, "project_id", project_id, tables.project()));
    // Equal dates are refused as well, so a task still holding its default dates, both today, gets
    // this message; the end must be at least one day after the start.
    if (!(start_date < end_date))
        validation.record("start_date", fmt::format("should be less than `{}`", end_date.to_string()));
    check_allowed(validation, "priority", priority, priority_values);
    check_allowed(validation, "difficulty_level", difficulty_level, difficulty_values);
    struct Bound {
        std::string_view field;
        std::uint32_t value;
        std::uint32_t maximum;
    };
    // The limits are inclusive: a `quality_score` of 100 passes and 101 is recorded. The values
    // are unsigned, so no lower limit needs a test.
    Bound const bounds[] = {
        { "estimated_manhours", estimated_manhours, 100 },
        { "actual_manhours", actual_manhours, max_actual_manhours },
        { "quality_score", quality_score, 100 },
        { "efficiency_score", efficiency_score, 100 },
        { "bonus_points", bonus_points, 100 },
        { "penalty_points", penalty_points, 100 },
    };
    for (auto const& bound : bounds) {
        if (bound.value > bound.maximum)
            validation.record(bound.field, fmt::format("should be not greater than {}", bound.maximum));
    }
    return validation;
}

tarn_core::Result<tarn_core::model::QueryContext> Task::insert(Tables const& tables) const
{
    // Only a failed query returns here; recorded findings go on to `insert_checked` along with the
    // row.
    auto const check = TARN_TRY(validate_before_insert(tables));
    return insert_checked(tables.task(), check, serialize());
}

tarn_core::json::Map Task::serialize() const
{
    return fields().write(*this);
}

tarn_core::Result<Task> Task::decode_row(tarn_orm::driver::Row const& row)
{
    // The constructor's values are overwritten in place, and if a column fails to read, the partly
    // filled task is dropped and the error returned.
    Task task;
    TARN_TRY(fields().read(row, task));
    return task;
}

std::uint32_t Task::compute_value_points() const
{
    // The factor is 64 bits wide, so the product is too, and it is capped before the cast instead
    // of wrapping. Ten hours at the third level give 10 * 3 = 30.
    return static_cast<std::uint32_t>(std::min(actual_manhours * difficulty_factor(difficulty_level), u32_max));
}

std::uint32_t Task::compute_total_points() const
{
    // 64-bit arithmetic: with fields past their bounds the products would wrap in 32 bits.
    auto const weighted = std::uint64_t { actual_manhours } * difficulty_factor(difficulty_level);
    // The two scores act as percentages that are added: 50 and 50 make 100, which leaves the
    // weighted hours unchanged, and 100 and 100 double them.
    auto const scores = std::uint64_t { efficiency_score } + quality_score;
    // Multiplying before dividing keeps the fraction until the end, where it is cut off: scores of
    // 125 in sum with 3 weighted hours give 375 / 100 = 3.
    auto const scored = saturating_multiply(scores, weighted) / 100;
    // After the division by 100 the value is far enough below the 64-bit limit that adding a
    // 32-bit bonus cannot wrap.
    auto const with_bonus = std::min(scored + bonus_points, u32_max);
    // No more than the present value is taken away, so the result stops at 0: 20 points with a
    // penalty of 30 give 0, not a huge unsigned number. The cap is applied before the penalty, so
    // a capped total is still reduced by it.
    return static_cast<std::uint32_t>(with_bonus - std::min<std::uint64_t>(with_bonus, penalty_points));
}

std::uint32_t Task::compute_final_points() const
{
    // Zero stands for "not fixed", so a fixed result of 0 cannot be expressed here. Any other
    // value replaces the computed total entirely, bonus and penalty included.
    if (fixed_points != 0)
        return fixed_points;
    return compute_total_points();
}

} // namespace vela_engine::model::task

#include "map_reading.hpp"
#include "reference_check.hpp"
#include "row_fields.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/model/values.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vela_engine::model::task {

namespace {

    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

    std::vector<tarn_orm::schema::Column> build_columns(std::string_view table_namespace)
    {
        auto const user_table = std::string(table_namespace) + "user";
        auto const project_table = std::string(table_namespace) + "project";
        auto const bounded = [](std::string_view name, std::string_view fallback, unsigned maximum) {
            return ColumnBuilder(name, "u32")
                .attribute("minimum", 0)
                .attribute("maximum", maximum)
                .default_value(fallback);
        };
        return {
            primary_key_column(),
            ColumnBuilder("name", "String").flag("editable"),
            ColumnBuilder("status", "String")
                .flag("auto_initialized")
                .attribute("enum_values", "Active | Completed | Archived | Suspended | Terminated | Deleted")
                .default_value("Active")
                .index("hash"),
            ColumnBuilder("visibility", "String")
                .attribute("enum_values", "Public | Internal | Private")
                .default_value("Private")
                .index("hash"),
            ColumnBuilder("description", "String").flag("editable"),
            ColumnBuilder("file_path", "String").flag("nonempty").flag("snapshot"),
            ColumnBuilder("manager_id", "Uuid").not_null().reference(user_table).flag("read_only"),
            ColumnBuilder("project_id", "Uuid").not_null().reference(project_table).flag("snapshot"),
            ColumnBuilder("start_date", "Date").flag("editable").flag("snapshot"),
            ColumnBuilder("end_date", "Date").flag("editable").flag("snapshot"),
            ColumnBuilder("priority", "String")
                .attribute("enum_values", "P0 | P1 | P2 | P3 | P4")
                .default_value("P2")
                .index("hash"),
            ColumnBuilder("fixed_points", "u32").default_value("0"),
            ColumnBuilder("summary", "String").flag("editable"),
            ColumnBuilder("difficulty_level", "String")
                .flag("editable")
                .attribute("enum_values", "Easy | Moderate | Difficult | Technical | Challenging")
                .default_value("Easy")
                .index("hash"),
            bounded("estimated_manhours", "0", 100),
            bounded("actual_manhours", "0", max_actual_manhours).flag("editable"),
            ColumnBuilder("value_points", "u32").flag("generated").default_value("0"),
            bounded("quality_score", "50", 100),
            bounded("efficiency_score", "50", 100),
            bounded("bonus_points", "0", 100),
            bounded("penalty_points", "0", 100),
            ColumnBuilder("total_points", "u32").flag("generated").default_value("0"),
            ColumnBuilder("final_points", "u32").flag("generated").default_value("0"),
            extra_column(),
            created_at_column(),
            updated_at_column(),
            version_column(),
        };
    }

    std::uint64_t difficulty_factor(std::string_view level)
    {
        auto const found = std::find(difficulty_values.begin(), difficulty_values.end(), level);
        if (found == difficulty_values.end())
            return 0;
        return static_cast<std::uint64_t>(found - difficulty_values.begin()) + 1;
    }

    std::uint64_t saturating_multiply(std::uint64_t left, std::uint64_t right)
    {
        if (left != 0 && right > std::numeric_limits<std::uint64_t>::max() / left)
            return std::numeric_limits<std::uint64_t>::max();
        return left * right;
    }

} // namespace

Task::Task()
    : start_date(today())
    , end_date(start_date)
    , created_at(tarn_core::datetime::DateTime::now())
    , updated_at(tarn_core::datetime::DateTime::now())
{
}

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

tarn_orm::schema::ModelDefinition Task::definition(std::string_view table_namespace)
{
    return definition_of(build_columns(table_namespace));
}

tarn_core::validation::Validation Task::read_map(tarn_core::json::Map const& map)
{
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
    TARN_TRY(check_reference(validation, "manager_id", manager_id, tables.user()));
    TARN_TRY(check_reference(validation, "project_id", project_id, tables.project()));
    if (!(start_date < end_date))
        validation.record("start_date", fmt::format("should be less than `{}`", end_date.to_string()));
    check_allowed(validation, "priority", priority, priority_values);
    check_allowed(validation, "difficulty_level", difficulty_level, difficulty_values);
    struct Bound {
        std::string_view field;
        std::uint32_t value;
        std::uint32_t maximum;
    };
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
    auto const check = TARN_TRY(validate_before_insert(tables));
    return insert_checked(tables.task(), check, serialize());
}

tarn_core::json::Map Task::serialize() const
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "visibility", visibility },
        MapEntry { "description", description },
        MapEntry { "file_path", file_path },
        MapEntry { "manager_id", manager_id.to_string() },
        MapEntry { "project_id", project_id.to_string() },
        MapEntry { "start_date", start_date.to_string() },
        MapEntry { "end_date", end_date.to_string() },
        MapEntry { "priority", priority },
        MapEntry { "fixed_points", fixed_points },
        MapEntry { "summary", summary },
        MapEntry { "difficulty_level", difficulty_level },
        MapEntry { "estimated_manhours", estimated_manhours },
        MapEntry { "actual_manhours", actual_manhours },
        MapEntry { "value_points", value_points },
        MapEntry { "quality_score", quality_score },
        MapEntry { "efficiency_score", efficiency_score },
        MapEntry { "bonus_points", bonus_points },
        MapEntry { "penalty_points", penalty_points },
        MapEntry { "total_points", total_points },
        MapEntry { "final_points", final_points },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

tarn_core::Result<Task> Task::decode_row(tarn_orm::driver::Row const& row)
{
    using namespace row_fields;
    Task task;
    task.id = TARN_TRY(read_uuid(row, "id"));
    task.name = TARN_TRY(read_text(row, "name"));
    task.status = TARN_TRY(read_text(row, "status"));
    task.visibility = TARN_TRY(read_text(row, "visibility"));
    task.description = TARN_TRY(read_text(row, "description"));
    task.file_path = TARN_TRY(read_text(row, "file_path"));
    task.manager_id = TARN_TRY(read_uuid(row, "manager_id"));
    task.project_id = TARN_TRY(read_uuid(row, "project_id"));
    task.start_date = TARN_TRY(read_date(row, "start_date"));
    task.end_date = TARN_TRY(read_date(row, "end_date"));
    task.priority = TARN_TRY(read_text(row, "priority"));
    task.fixed_points = TARN_TRY(read_u32(row, "fixed_points"));
    task.summary = TARN_TRY(read_text(row, "summary"));
    task.difficulty_level = TARN_TRY(read_text(row, "difficulty_level"));
    task.estimated_manhours = TARN_TRY(read_u32(row, "estimated_manhours"));
    task.actual_manhours = TARN_TRY(read_u32(row, "actual_manhours"));
    task.value_points = TARN_TRY(read_u32(row, "value_points"));
    task.quality_score = TARN_TRY(read_u32(row, "quality_score"));
    task.efficiency_score = TARN_TRY(read_u32(row, "efficiency_score"));
    task.bonus_points = TARN_TRY(read_u32(row, "bonus_points"));
    task.penalty_points = TARN_TRY(read_u32(row, "penalty_points"));
    task.total_points = TARN_TRY(read_u32(row, "total_points"));
    task.final_points = TARN_TRY(read_u32(row, "final_points"));
    task.extra = TARN_TRY(read_json_map(row, "extra"));
    task.created_at = TARN_TRY(read_datetime(row, "created_at"));
    task.updated_at = TARN_TRY(read_datetime(row, "updated_at"));
    task.version = TARN_TRY(read_u64(row, "version"));
    return task;
}

std::uint32_t Task::compute_value_points() const
{
    return static_cast<std::uint32_t>(std::min(actual_manhours * difficulty_factor(difficulty_level), u32_max));
}

std::uint32_t Task::compute_total_points() const
{
    // 64-bit arithmetic: with fields past their bounds the products would wrap in 32 bits.
    auto const weighted = std::uint64_t { actual_manhours } * difficulty_factor(difficulty_level);
    auto const scores = std::uint64_t { efficiency_score } + quality_score;
    auto const scored = saturating_multiply(scores, weighted) / 100;
    auto const with_bonus = std::min(scored + bonus_points, u32_max);
    return static_cast<std::uint32_t>(with_bonus - std::min<std::uint64_t>(with_bonus, penalty_points));
}

std::uint32_t Task::compute_final_points() const
{
    if (fixed_points != 0)
        return fixed_points;
    return compute_total_points();
}

} // namespace vela_engine::model::task

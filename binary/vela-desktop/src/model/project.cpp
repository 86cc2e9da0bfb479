#include "map_reading.hpp"
#include "reference_check.hpp"
#include "row_fields.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model::project {

namespace {

    std::vector<tarn_orm::schema::Column> build_columns(std::string_view table_namespace)
    {
        auto const user_table = std::string(table_namespace) + "user";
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
            ColumnBuilder("working_dir", "String").flag("nonempty").flag("snapshot"),
            ColumnBuilder("manager_id", "Uuid").not_null().reference(user_table).flag("read_only"),
            ColumnBuilder("start_date", "Date").flag("editable").flag("snapshot"),
            ColumnBuilder("end_date", "Date").flag("editable").flag("snapshot"),
            ColumnBuilder("scenario", "String").flag("editable").flag("nonempty"),
            ColumnBuilder("summary", "String").flag("editable"),
            ColumnBuilder("num_tasks", "u32").flag("generated").default_value("0"),
            ColumnBuilder("num_archived_tasks", "u32").flag("generated").default_value("0"),
            ColumnBuilder("estimated_manhours", "u32").flag("generated").default_value("0"),
            ColumnBuilder("actual_manhours", "u32").flag("generated").default_value("0"),
            ColumnBuilder("total_points", "u32").flag("generated").default_value("0"),
            extra_column(),
            created_at_column(),
            updated_at_column(),
            version_column(),
        };
    }

} // namespace

Project::Project()
    : start_date(today())
    , end_date(start_date)
    , created_at(tarn_core::datetime::DateTime::now())
    , updated_at(tarn_core::datetime::DateTime::now())
{
}

Project Project::create()
{
    Project project;
    project.id = tarn_core::uuid::Uuid::now_v7();
    project.status = "Active";
    project.visibility = "Private";
    return project;
}

tarn_orm::schema::ModelDefinition Project::definition(std::string_view table_namespace)
{
    return definition_of(build_columns(table_namespace));
}

tarn_core::validation::Validation Project::read_map(tarn_core::json::Map const& map)
{
    return read_submitted_map(map, [this](MapReader& reader) {
        reader.read_uuid("id", id);
        reader.read_text("name", name);
        reader.read_text("status", status);
        reader.read_text("visibility", visibility);
        reader.read_text("description", description);
        reader.read_text("working_dir", working_dir);
        reader.read_date("start_date", start_date);
        reader.read_date("end_date", end_date);
        reader.read_text("scenario", scenario);
        reader.read_text("summary", summary);
        reader.read_extra(extra);
    });
}

tarn_core::Result<tarn_core::validation::Validation> Project::validate_before_insert(Tables const& tables) const
{
    tarn_core::validation::Validation validation;
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    check_allowed(validation, "status", status, status_values);
    check_allowed(validation, "visibility", visibility, visibility_values);
    if (working_dir.empty())
        validation.record("working_dir", "it should be nonempty");
    TARN_TRY(check_reference(validation, "manager_id", manager_id, tables.user()));
    if (!(start_date < end_date))
        validation.record("start_date", fmt::format("should be less than `{}`", end_date.to_string()));
    if (scenario.empty())
        validation.record("scenario", "it should be nonempty");
    return validation;
}

tarn_core::Result<tarn_core::model::QueryContext> Project::insert(Tables const& tables) const
{
    auto const check = TARN_TRY(validate_before_insert(tables));
    return insert_checked(tables.project(), check, serialize());
}

tarn_core::json::Map Project::serialize() const
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "visibility", visibility },
        MapEntry { "description", description },
        MapEntry { "working_dir", working_dir },
        MapEntry { "manager_id", manager_id.to_string() },
        MapEntry { "start_date", start_date.to_string() },
        MapEntry { "end_date", end_date.to_string() },
        MapEntry { "scenario", scenario },
        MapEntry { "summary", summary },
        MapEntry { "num_tasks", num_tasks },
        MapEntry { "num_archived_tasks", num_archived_tasks },
        MapEntry { "estimated_manhours", estimated_manhours },
        MapEntry { "actual_manhours", actual_manhours },
        MapEntry { "total_points", total_points },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

tarn_core::Result<Project> Project::decode_row(tarn_orm::driver::Row const& row)
{
    using namespace row_fields;
    Project project;
    project.id = TARN_TRY(read_uuid(row, "id"));
    project.name = TARN_TRY(read_text(row, "name"));
    project.status = TARN_TRY(read_text(row, "status"));
    project.visibility = TARN_TRY(read_text(row, "visibility"));
    project.description = TARN_TRY(read_text(row, "description"));
    project.working_dir = TARN_TRY(read_text(row, "working_dir"));
    project.manager_id = TARN_TRY(read_uuid(row, "manager_id"));
    project.start_date = TARN_TRY(read_date(row, "start_date"));
    project.end_date = TARN_TRY(read_date(row, "end_date"));
    project.scenario = TARN_TRY(read_text(row, "scenario"));
    project.summary = TARN_TRY(read_text(row, "summary"));
    project.num_tasks = TARN_TRY(read_u32(row, "num_tasks"));
    project.num_archived_tasks = TARN_TRY(read_u32(row, "num_archived_tasks"));
    project.estimated_manhours = TARN_TRY(read_u32(row, "estimated_manhours"));
    project.actual_manhours = TARN_TRY(read_u32(row, "actual_manhours"));
    project.total_points = TARN_TRY(read_u32(row, "total_points"));
    project.extra = TARN_TRY(read_json_map(row, "extra"));
    project.created_at = TARN_TRY(read_datetime(row, "created_at"));
    project.updated_at = TARN_TRY(read_datetime(row, "updated_at"));
    project.version = TARN_TRY(read_u64(row, "version"));
    return project;
}

} // namespace vela_engine::model::project

#include "vela_engine/model/project.hpp"

#include "map_reading.hpp"
#include "reference_check.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace vela_engine::model::project {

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

tarn_orm::schema::FieldList<Project> const& Project::fields()
{
    static tarn_orm::schema::FieldList<Project> const fields {
        { primary_key_column(), &Project::id },
        { ColumnBuilder("name", "String").flag("editable"), &Project::name },
        { ColumnBuilder("status", "String")
                .flag("auto_initialized")
                .attribute("enum_values", "Active | Completed | Archived | Suspended | Terminated | Deleted")
                .default_value("Active")
                .index("hash"),
            &Project::status },
        { ColumnBuilder("visibility", "String")
                .attribute("enum_values", "Public | Internal | Private")
                .default_value("Private")
                .index("hash"),
            &Project::visibility },
        { ColumnBuilder("description", "String").flag("editable"), &Project::description },
        { ColumnBuilder("working_dir", "String").flag("nonempty").flag("snapshot"), &Project::working_dir },
        { ColumnBuilder("manager_id", "Uuid").not_null().reference("user").flag("read_only"), &Project::manager_id },
        { ColumnBuilder("start_date", "Date").flag("editable").flag("snapshot"), &Project::start_date },
        { ColumnBuilder("end_date", "Date").flag("editable").flag("snapshot"), &Project::end_date },
        { ColumnBuilder("scenario", "String").flag("editable").flag("nonempty"), &Project::scenario },
        { ColumnBuilder("summary", "String").flag("editable"), &Project::summary },
        { ColumnBuilder("num_tasks", "u32").flag("generated").default_value("0"), &Project::num_tasks },
        { ColumnBuilder("num_archived_tasks", "u32").flag("generated").default_value("0"),
            &Project::num_archived_tasks },
        { ColumnBuilder("estimated_manhours", "u32").flag("generated").default_value("0"),
            &Project::estimated_manhours },
        { ColumnBuilder("actual_manhours", "u32").flag("generated").default_value("0"), &Project::actual_manhours },
        { ColumnBuilder("total_points", "u32").flag("generated").default_value("0"), &Project::total_points },
        { extra_column(), &Project::extra },
        { created_at_column(), &Project::created_at },
        { updated_at_column(), &Project::updated_at },
        { version_column(), &Project::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition Project::definition(std::string_view table_namespace)
{
    return definition_of(fields().columns(table_namespace));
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
    return fields().write(*this);
}

tarn_core::Result<Project> Project::decode_row(tarn_orm::driver::Row const& row)
{
    Project project;
    TARN_TRY(fields().read(row, project));
    return project;
}

} // namespace vela_engine::model::project

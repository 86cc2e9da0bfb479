#pragma once

#include <vela_engine/model/stored_model.hpp>

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/datetime/date.hpp>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <tarn_core/validation/validation.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::model::project {

/// The lifecycle statuses of projects and tasks.
inline constexpr std::array<std::string_view, 6> status_values { "Active", "Completed", "Archived", "Suspended",
    "Terminated", "Deleted" };
/// The visibilities of projects and tasks.
inline constexpr std::array<std::string_view, 3> visibility_values { "Public", "Internal", "Private" };

/// A work project, stored as a row of the table `project`. A default-built project is the decoder's starting
/// point: nil ids, empty texts, zeros, today's dates and the current time.
struct Project : StoredModel<Project, &Tables::project> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status;
    std::string visibility;
    std::string description;
    std::string working_dir;
    tarn_core::uuid::Uuid manager_id;
    tarn_core::datetime::Date start_date;
    tarn_core::datetime::Date end_date;
    std::string scenario;
    std::string summary;
    std::uint32_t num_tasks { 0 };
    std::uint32_t num_archived_tasks { 0 };
    std::uint32_t estimated_manhours { 0 };
    std::uint32_t actual_manhours { 0 };
    std::uint32_t total_points { 0 };
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at;
    tarn_core::datetime::DateTime updated_at;
    std::uint64_t version { 0 };

    static constexpr std::string_view model_name = "project";
    static constexpr std::string_view module_path = "vela_engine::model::project";

    /// An empty project dated today.
    Project();

    /// A new project: a fresh version 7 `id`, `status` "Active", `visibility` "Private", both dates today, the
    /// current time.
    static Project create();

    /// The 20 columns, each bound to its member; the fields a user edits have the attribute `editable`, the task
    /// counters the attribute `generated`.
    static tarn_orm::schema::FieldList<Project> const& fields();

    /// The model's definition for a table descriptor whose tables carry `table_namespace` before their names.
    static tarn_orm::schema::ModelDefinition definition(std::string_view table_namespace);

    /// Fills the project from a submitted map: `id`, the texts (trimmed; blank ones ignored), `start_date`,
    /// `end_date` and `extra`. An empty map records ("data", "should be nonempty"); a value that does not parse records
    /// "<error>: `<value>`" under its key and leaves the field.
    tarn_core::validation::Validation read_map(tarn_core::json::Map const& map);

    /// The check before insertion, in order: nil id, status and visibility outside their lists, empty working folder,
    /// nil or unknown manager (the user rows of `tables`), start date not before the end date, empty scenario. Fails
    /// with the error of the user query.
    tarn_core::Result<tarn_core::validation::Validation> validate_before_insert(Tables const& tables) const;

    /// Inserts the project when its check holds no entry, else fails with "constraints check failed"; fails with
    /// the check's query error or the insert's error otherwise.
    tarn_core::Result<tarn_core::model::QueryContext> insert(Tables const& tables) const;

    /// The JSON object of the 20 columns by name. Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;

    /// The project of one result row, read by column name; fails with the first column that does not read.
    static tarn_core::Result<Project> decode_row(tarn_orm::driver::Row const& row);

    /// Projects are the same project at the same version.
    friend bool operator==(Project const& left, Project const& right)
    {
        return left.id == right.id && left.version == right.version;
    }
};

} // namespace vela_engine::model::project

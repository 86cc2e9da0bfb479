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

namespace vela_engine::model::task {

/// The priorities of tasks.
/// The most hours a task may record as spent (the column's maximum, held by the insert rules and by updates).
inline constexpr std::uint32_t max_actual_manhours = 200;

inline constexpr std::array<std::string_view, 5> priority_values { "P0", "P1", "P2", "P3", "P4" };
/// The difficulty levels of tasks, by rising weight.
inline constexpr std::array<std::string_view, 5> difficulty_values { "Easy", "Moderate", "Difficult", "Technical",
    "Challenging" };

/// A piece of work inside a project, stored as a row of the table `task`. A default-built task is the decoder's
/// starting point: nil ids, empty texts, every number 0, today's dates and the current time.
struct Task : StoredModel<Task, &Tables::task> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status;
    std::string visibility;
    std::string description;
    std::string file_path;
    tarn_core::uuid::Uuid manager_id;
    tarn_core::uuid::Uuid project_id;
    tarn_core::datetime::Date start_date;
    tarn_core::datetime::Date end_date;
    std::string priority;
    std::uint32_t fixed_points { 0 };
    std::string summary;
    std::string difficulty_level;
    std::uint32_t estimated_manhours { 0 };
    std::uint32_t actual_manhours { 0 };
    std::uint32_t value_points { 0 };
    std::uint32_t quality_score { 0 };
    std::uint32_t efficiency_score { 0 };
    std::uint32_t bonus_points { 0 };
    std::uint32_t penalty_points { 0 };
    std::uint32_t total_points { 0 };
    std::uint32_t final_points { 0 };
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at;
    tarn_core::datetime::DateTime updated_at;
    std::uint64_t version { 0 };

    static constexpr std::string_view model_name = "task";
    static constexpr std::string_view module_path = "vela_engine::model::task";

    /// The default task, dated today.
    Task();

    /// A new task: a fresh version 7 `id`, `status` "Active", `visibility` "Private", `priority` "P2",
    /// `difficulty_level` "Easy", both scores 50, both dates today, the current time.
    static Task create();

    /// The 27 columns, each bound to its member; the fields a user edits have the attribute `editable`.
    static tarn_orm::schema::FieldList<Task> const& fields();

    /// The model's definition for a table descriptor whose tables carry `table_namespace` before their names.
    static tarn_orm::schema::ModelDefinition definition(std::string_view table_namespace);

    /// Fills the task from a submitted map: `id`, `project_id`, the texts (trimmed; blank ones ignored), the dates,
    /// the 32-bit numbers and `extra`. An empty map records ("data", "should be nonempty"); a value that does not parse
    /// records "<error>: `<value>`" under its key and leaves the field.
    tarn_core::validation::Validation read_map(tarn_core::json::Map const& map);

    /// The check before insertion, in order: nil id, status and visibility outside their lists, empty file path, nil
    /// or unknown manager and project (the rows of `tables`), start date not before the end date, priority and
    /// difficulty outside their lists, numbers above their bounds. Fails with the error of a query.
    tarn_core::Result<tarn_core::validation::Validation> validate_before_insert(Tables const& tables) const;

    /// Inserts the task when its check holds no entry, else fails with "constraints check failed"; fails with the
    /// check's query error or the insert's error otherwise.
    tarn_core::Result<tarn_core::model::QueryContext> insert(Tables const& tables) const;

    /// The JSON object of the 27 columns by name. Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;

    /// The task of one result row, read by column name; fails with the first column that does not read.
    static tarn_core::Result<Task> decode_row(tarn_orm::driver::Row const& row);

    /// `actual_manhours` weighted by the difficulty (Easy 1 ... Challenging 5, any other text 0), at most the 32-bit
    /// maximum.
    [[nodiscard]] std::uint32_t compute_value_points() const;
    /// The weighted hours times the sum of both scores, divided by 100, plus the bonus (at most the 32-bit maximum),
    /// minus the penalty (at least 0).
    [[nodiscard]] std::uint32_t compute_total_points() const;
    /// `fixed_points` when not 0, else `compute_total_points`.
    [[nodiscard]] std::uint32_t compute_final_points() const;
};

} // namespace vela_engine::model::task

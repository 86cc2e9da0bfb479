#pragma once

#include <vela_engine/model/stored_model.hpp>

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/datetime/date.hpp>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <tarn_core/validation/validation.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::model::user {

/// A new access key identifier: 20 characters drawn uniformly from the 62 ASCII letters and digits, from the
/// operating system's secure random source. Aborts the process when that source fails.
[[nodiscard]] std::string new_access_key_id();

/// The scenarios of a new user: the single item "Learning".
[[nodiscard]] std::vector<std::string> default_scenarios();

/// The account of the local user, stored as a row of the table `user`. A default-built user is the decoder's
/// starting point: nil id, empty texts and lists, zeros, today's date and the current time.
struct User : StoredModel<User, &Tables::user> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status;
    std::string description;
    /// Written with the row and never read back.
    std::string access_key_id;
    /// Written with the row and never read back.
    std::string device_id;
    std::string mobile;
    std::string email;
    std::string avatar;
    std::string profile;
    std::string website;
    std::string gender;
    tarn_core::datetime::Date birthdate;
    std::string signature;
    std::vector<std::string> scenarios;
    std::uint32_t num_projects { 0 };
    std::uint32_t num_qualified_projects { 0 };
    std::uint32_t num_tasks { 0 };
    std::uint32_t num_qualified_tasks { 0 };
    std::uint32_t estimated_manhours { 0 };
    std::uint32_t actual_manhours { 0 };
    std::uint32_t monthly_points { 0 };
    std::uint32_t quarterly_points { 0 };
    std::uint32_t yearly_points { 0 };
    std::uint32_t total_points { 0 };
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t total_tokens { 0 };
    std::uint64_t execution_count { 0 };
    float total_execution_time { 0 };
    std::uint64_t usage_duration { 0 };
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at;
    tarn_core::datetime::DateTime updated_at;
    std::uint64_t version { 0 };

    static constexpr std::string_view model_name = "user";
    static constexpr std::string_view module_path = "vela_engine::model::user";

    /// An empty user dated now.
    User();

    /// A new user: a fresh version 7 `id`, `status` "Active", a new access key id, `gender` "Unkown", the default
    /// scenarios, today's birthdate and the current time.
    static User create();

    /// The 35 columns, each bound to its member; the statistics columns have the attribute `generated`, and the
    /// columns with the attribute `write_only` are never read back.
    static tarn_orm::schema::FieldList<User> const& fields();

    /// The model's definition for a table descriptor, with `access_key_id` and `device_id` as its secret columns (their
    /// values are logged as "******").
    static tarn_orm::schema::ModelDefinition definition();

    /// The constraint check, in rule order: nil id, unique `access_key_id` and `device_id` (the stored rows of
    /// `tables`), the formats of `email`, `avatar`, `profile` and `website`, the allowed genders, non-empty and
    /// pairwise different scenarios. Fails with the error of a uniqueness query.
    tarn_core::Result<tarn_core::validation::Validation> check_constraints(Tables const& tables) const;

    /// The JSON object of the 35 columns by name. Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;

    /// The user of one result row, read by column name (`access_key_id` and `device_id` are never read); fails with
    /// the first column that does not read.
    static tarn_core::Result<User> decode_row(tarn_orm::driver::Row const& row);
};

} // namespace vela_engine::model::user

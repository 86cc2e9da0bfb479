#pragma once

#include <vela_engine/model/stored_model.hpp>

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/http/url.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::model::activity {

/// One remembered action on a folder or a file, stored as a row of the table `activity`. A default-built activity is
/// the decoders' starting point: nil id, empty texts, false, zero and the current time.
struct Activity : StoredModel<Activity, &Tables::activity> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status;
    std::string description;
    /// "SetWorkingDir", "SetFileStatus" or "Unknown".
    std::string activity_type;
    /// Separators "/".
    std::string working_dir;
    /// Separators "/".
    std::string file_path;
    std::string notebook_url;
    bool auxiliary { false };
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at { tarn_core::datetime::DateTime::now() };
    tarn_core::datetime::DateTime updated_at { tarn_core::datetime::DateTime::now() };
    std::uint64_t version { 0 };

    static constexpr std::string_view model_name = "activity";
    static constexpr std::string_view module_path = "vela_engine::model::activity";

    /// A new activity: a fresh version 7 `id`, `status` "Active", `activity_type` "Unknown", the current time.
    static Activity create();

    /// The 13 columns, each bound to its member.
    static tarn_orm::schema::FieldList<Activity> const& fields();

    /// The model's definition for a table descriptor.
    static tarn_orm::schema::ModelDefinition definition();

    /// The JSON object of the 13 columns by name. Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;

    /// The activity of one result row, read by column name; fails with the first column that does not read.
    static tarn_core::Result<Activity> decode_row(tarn_orm::driver::Row const& row);
};

/// The path of a file system: backslashes turned into "/".
[[nodiscard]] std::string normalize_path(std::string_view path);

/// The `file_path` of every activity whose file-system entry exists, in order.
[[nodiscard]] std::vector<std::filesystem::path> collect_file_paths(std::vector<Activity> activities);

/// The `notebook_url` of every activity that parses as a URL, in order.
[[nodiscard]] std::vector<tarn_core::http::UrlParts> collect_notebook_urls(std::vector<Activity> activities);

} // namespace vela_engine::model::activity

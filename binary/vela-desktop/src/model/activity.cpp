#include "row_fields.hpp"

#include <system_error>
#include <vela_engine/model/activity.hpp>
#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model::activity {

namespace {

    std::vector<tarn_orm::schema::Column> build_columns()
    {
        return {
            primary_key_column(),
            ColumnBuilder("name", "String"),
            ColumnBuilder("status", "String").default_value("Active").index("hash"),
            ColumnBuilder("description", "String"),
            ColumnBuilder("activity_type", "String")
                .default_value("Unknown")
                .index("hash")
                .attribute("enum_values", "SetWorkingDir | SetFileStatus | Unknown"),
            ColumnBuilder("working_dir", "String"),
            ColumnBuilder("file_path", "String"),
            ColumnBuilder("notebook_url", "String"),
            ColumnBuilder("auxiliary", "bool"),
            extra_column(),
            created_at_column(),
            updated_at_column(),
            version_column(),
        };
    }

} // namespace

Activity Activity::create()
{
    Activity activity;
    activity.id = tarn_core::uuid::Uuid::now_v7();
    activity.status = "Active";
    activity.activity_type = "Unknown";
    activity.created_at = tarn_core::datetime::DateTime::now();
    activity.updated_at = tarn_core::datetime::DateTime::now();
    return activity;
}

tarn_orm::schema::ModelDefinition Activity::definition()
{
    return definition_of(build_columns());
}

tarn_core::json::Map Activity::serialize() const
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "description", description },
        MapEntry { "activity_type", activity_type },
        MapEntry { "working_dir", working_dir },
        MapEntry { "file_path", file_path },
        MapEntry { "notebook_url", notebook_url },
        MapEntry { "auxiliary", auxiliary },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

tarn_core::Result<Activity> Activity::decode_row(tarn_orm::driver::Row const& row)
{
    using namespace row_fields;
    Activity activity;
    activity.id = TARN_TRY(read_uuid(row, "id"));
    activity.name = TARN_TRY(read_text(row, "name"));
    activity.status = TARN_TRY(read_text(row, "status"));
    activity.description = TARN_TRY(read_text(row, "description"));
    activity.activity_type = TARN_TRY(read_text(row, "activity_type"));
    activity.working_dir = TARN_TRY(read_text(row, "working_dir"));
    activity.file_path = TARN_TRY(read_text(row, "file_path"));
    activity.notebook_url = TARN_TRY(read_text(row, "notebook_url"));
    activity.auxiliary = TARN_TRY(read_bool(row, "auxiliary"));
    activity.extra = TARN_TRY(read_json_map(row, "extra"));
    activity.created_at = TARN_TRY(read_datetime(row, "created_at"));
    activity.updated_at = TARN_TRY(read_datetime(row, "updated_at"));
    activity.version = TARN_TRY(read_u64(row, "version"));
    return activity;
}

std::string normalize_path(std::string_view path)
{
    std::string normalized(path);
    for (auto& character : normalized) {
        if (character == '\\')
            character = '/';
    }
    return normalized;
}

std::vector<std::filesystem::path> collect_file_paths(std::vector<Activity> activities)
{
    std::vector<std::filesystem::path> paths;
    for (auto& activity : activities) {
        std::filesystem::path path(std::move(activity.file_path));
        std::error_code error;
        if (std::filesystem::exists(path, error) && !error)
            paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<tarn_core::http::UrlParts> collect_notebook_urls(std::vector<Activity> activities)
{
    std::vector<tarn_core::http::UrlParts> urls;
    for (auto const& activity : activities) {
        auto parsed = tarn_core::http::parse_url(activity.notebook_url);
        if (!parsed.is_error())
            urls.push_back(parsed.release_value());
    }
    return urls;
}

} // namespace vela_engine::model::activity

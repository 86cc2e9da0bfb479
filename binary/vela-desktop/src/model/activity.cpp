#include <vela_engine/model/activity.hpp>
#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <system_error>

namespace vela_engine::model::activity {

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

tarn_orm::schema::FieldList<Activity> const& Activity::fields()
{
    static tarn_orm::schema::FieldList<Activity> const fields {
        { primary_key_column(), &Activity::id },
        { ColumnBuilder("name", "String"), &Activity::name },
        { ColumnBuilder("status", "String").default_value("Active").index("hash"), &Activity::status },
        { ColumnBuilder("description", "String"), &Activity::description },
        { ColumnBuilder("activity_type", "String")
                .default_value("Unknown")
                .index("hash")
                .attribute("enum_values", "SetWorkingDir | SetFileStatus | Unknown"),
            &Activity::activity_type },
        { ColumnBuilder("working_dir", "String"), &Activity::working_dir },
        { ColumnBuilder("file_path", "String"), &Activity::file_path },
        { ColumnBuilder("notebook_url", "String"), &Activity::notebook_url },
        { ColumnBuilder("auxiliary", "bool"), &Activity::auxiliary },
        { extra_column(), &Activity::extra },
        { created_at_column(), &Activity::created_at },
        { updated_at_column(), &Activity::updated_at },
        { version_column(), &Activity::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition Activity::definition()
{
    return definition_of(fields().columns());
}

tarn_core::json::Map Activity::serialize() const
{
    return fields().write(*this);
}

tarn_core::Result<Activity> Activity::decode_row(tarn_orm::driver::Row const& row)
{
    Activity activity;
    TARN_TRY(fields().read(row, activity));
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

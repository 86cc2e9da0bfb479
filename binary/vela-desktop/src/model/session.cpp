#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/session.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model::session {

namespace {

    std::vector<tarn_orm::schema::Column> build_columns()
    {
        return {
            primary_key_column(),
            ColumnBuilder("name", "String"),
            ColumnBuilder("status", "String").default_value("Active").index("hash"),
            ColumnBuilder("description", "String"),
            ColumnBuilder("device_id", "String").not_null().flag("read_only"),
            ColumnBuilder("start_time", "DateTime"),
            ColumnBuilder("end_time", "DateTime"),
            ColumnBuilder("usage_duration", "u64").default_value("0"),
            ColumnBuilder("input_tokens", "u64").flag("generated").default_value("0"),
            ColumnBuilder("output_tokens", "u64").flag("generated").default_value("0"),
            ColumnBuilder("total_tokens", "u64").flag("generated").default_value("0"),
            ColumnBuilder("execution_count", "u64").flag("generated").default_value("0"),
            ColumnBuilder("total_execution_time", "f32").flag("generated"),
            extra_column(),
            created_at_column(),
            updated_at_column(),
            version_column(),
        };
    }

} // namespace

tarn_orm::schema::ModelDefinition Session::definition()
{
    // The device id is the user's device credential (as in the user row): its values are never logged.
    return definition_of(build_columns(), { "device_id" });
}

tarn_core::json::Map Session::serialize() const
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "description", description },
        MapEntry { "device_id", device_id },
        MapEntry { "start_time", date_time_value(start_time) },
        MapEntry { "end_time", date_time_value(end_time) },
        MapEntry { "usage_duration", usage_duration },
        MapEntry { "input_tokens", input_tokens },
        MapEntry { "output_tokens", output_tokens },
        MapEntry { "total_tokens", total_tokens },
        MapEntry { "execution_count", execution_count },
        MapEntry { "total_execution_time", float_value(total_execution_time) },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

tarn_core::validation::Validation Session::validate_before_insert() const
{
    tarn_core::validation::Validation validation;
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    return validation;
}

tarn_core::Result<tarn_core::model::QueryContext> Session::insert(Tables const& tables) const
{
    return insert_checked(tables.session(), validate_before_insert(), serialize());
}

} // namespace vela_engine::model::session

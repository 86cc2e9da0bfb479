/*
 * Maps a session to its table. One static field list pairs the columns with the members that hold
 * their values, and both the table definition and the serialized row come from it, so they stay in
 * step. `insert` passes the validation result and the serialized row to `insert_checked` together
 * with the session table.
 */
#include "vela_engine/model/session.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/tables.hpp>

namespace vela_engine::model::session {

tarn_orm::schema::FieldList<Session> const& Session::fields()
{
    // Built at the first call and reused afterwards; the language runs the initializer once even
    // when several threads arrive together. A member without an entry here is left out of the
    // definition and of `serialize`.
    static tarn_orm::schema::FieldList<Session> const fields {
        { primary_key_column(), &Session::id },
        { ColumnBuilder("name", "String"), &Session::name },
        { ColumnBuilder("status", "String").default_value("Active").index("hash"), &Session::status },
        { ColumnBuilder("description", "String"), &Session::description },
        { ColumnBuilder("device_id", "String").not_null().flag("read_only"), &Session::device_id },
        { ColumnBuilder("start_time", "DateTime"), &Session::start_time },
        { ColumnBuilder("end_time", "DateTime"), &Session::end_time },
        { ColumnBuilder("usage_duration", "u64").default_value("0"), &Session::usage_duration },
        { ColumnBuilder("input_tokens", "u64").flag("generated").default_value("0"), &Session::input_tokens },
        { ColumnBuilder("output_tokens", "u64").flag("generated").default_value("0"), &Session::output_tokens },
        { ColumnBuilder("total_tokens", "u64").flag("generated").default_value("0"), &Session::total_tokens },
        { ColumnBuilder("execution_count", "u64").flag("generated").default_value("0"), &Session::execution_count },
        { ColumnBuilder("total_execution_time", "f32").flag("generated"), &Session::total_execution_time },
        { extra_column(), &Session::extra },
        { created_at_column(), &Session::created_at },
        { updated_at_column(), &Session::updated_at },
        { version_column(), &Session::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition Session::definition()
{
    // The device id is the user's device credential (as in the user row): its values are never logged.
    return definition_of(fields().columns(), { "device_id" });
}

tarn_core::json::Map Session::serialize() const
{
    return fields().write(*this);
}

tarn_core::validation::Validation Session::validate_before_insert() const
{
    tarn_core::validation::Validation validation;
    // Only the id is checked, and without a query, so this returns a plain `Validation` where the
    // task's check has to return a `Result`.
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    return validation;
}

tarn_core::Result<tarn_core::model::QueryContext> Session::insert(Tables const& tables) const
{
    // Findings are not examined here: they travel to `insert_checked` as an argument, next to the
    // row.
    return insert_checked(tables.session(), validate_before_insert(), serialize());
}

} // namespace vela_engine::model::session

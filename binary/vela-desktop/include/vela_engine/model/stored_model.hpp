#pragma once

#include <string>
#include <string_view>
#include <tarn_core/result.hpp>
#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/model.hpp>
#include <utility>
#include <vector>
#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/tables.hpp>

namespace vela_engine::model {

/// The table accessors that every stored model shares. `Model` names the model type (its `model_name` and
/// `module_path`); `Table` picks the model's descriptor out of a `Tables`.
template<typename Model, tarn_orm::schema::Model const& (Tables::*Table)() const> struct StoredModel {
    /// The model's columns in declaration order, as the shared table descriptor holds them.
    static std::vector<tarn_orm::schema::Column> const& columns() { return (Tables::shared().*Table)().columns(); }

    /// The pool for reading, the table set up on the first success; fails as `tarn_orm::schema::Model`'s accessor.
    static tarn_core::Result<tarn_orm::manager::ConnectionPool const*> acquire_reader()
    {
        return (Tables::shared().*Table)().acquire_reader();
    }

    /// The pool for writing; fails as `tarn_orm::schema::Model`'s accessor.
    static tarn_core::Result<tarn_orm::manager::ConnectionPool const*> acquire_writer()
    {
        return (Tables::shared().*Table)().acquire_writer();
    }

protected:
    /// The definition of `Model` over `columns`, keyed by the shared primary key, without hooks; the values of
    /// `secret_columns` are never logged.
    static tarn_orm::schema::ModelDefinition definition_of(
        std::vector<tarn_orm::schema::Column> columns, std::vector<std::string> secret_columns = {})
    {
        return { std::string(Model::model_name), std::string(Model::module_path), std::move(columns),
            primary_key_column(), {}, std::move(secret_columns) };
    }
};

} // namespace vela_engine::model

#pragma once

#include <tarn_orm/manager/connection_pools.hpp>
#include <tarn_orm/schema/column.hpp>

#include <tarn_core/model/model_hooks.hpp>
#include <tarn_core/result.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::schema {

/// The hook points of a model that the table set-up awaits. An empty hook does nothing and succeeds; a hook's error
/// ends the operation with that error.
struct ModelHooks {
    /// Before the CREATE TABLE statement is built (only when auto-migration is on).
    std::function<tarn_core::Result<void>()> before_create_table;
    /// After the CREATE TABLE statement succeeded.
    std::function<tarn_core::Result<void>()> after_create_table;
};

/// What a model declares: its name, the module path its warnings are logged under, its columns in declaration
/// order, its primary-key column, its hooks and its secret columns.
struct ModelDefinition {
    /// Lower case ("task"); the table's alias in queries and the suffix of its table name.
    std::string name;
    /// The module of the model type ("vela_engine::model::task").
    std::string module_path;
    std::vector<Column> columns;
    Column primary_key;
    ModelHooks hooks;
    /// The columns whose values are credentials: the statements and arguments that the model's operations log show
    /// "******" in place of their values (compared without letter case, whole names only). The values written and
    /// read are unchanged.
    std::vector<std::string> secret_columns {};
};

/// The static descriptor of a stored model, through which the generic schema and data operations serve every model.
/// One per model and process; it never moves. Besides the definition it keeps the model's table name (built at its
/// first use from the table namespace of its pool list) and the reader and writer cells of its two accessors.
class Model {
public:
    /// A model whose pools are `pools` (the process-wide list unless a test gives its own).
    explicit Model(
        ModelDefinition definition, manager::SharedConnectionPools const& pools = manager::shared_connection_pools());
    Model(Model const&) = delete;
    Model& operator=(Model const&) = delete;

    [[nodiscard]] std::string const& name() const { return m_definition.name; }
    [[nodiscard]] std::string const& module_path() const { return m_definition.module_path; }
    [[nodiscard]] std::vector<Column> const& columns() const { return m_definition.columns; }
    [[nodiscard]] Column const& primary_key() const { return m_definition.primary_key; }
    [[nodiscard]] ModelHooks const& hooks() const { return m_definition.hooks; }
    [[nodiscard]] std::vector<std::string> const& secret_columns() const { return m_definition.secret_columns; }
    /// The statement hooks of this model: its name and its secret columns, so that what they log hides the values of
    /// those columns. Every statement run for the model goes between these.
    [[nodiscard]] tarn_core::model::ModelHooks query_hooks() const
    {
        return tarn_core::model::ModelHooks(name(), secret_columns());
    }
    [[nodiscard]] manager::SharedConnectionPools const& pools() const { return *m_pools; }

    /// The table namespace prefix followed by the model name; built once, at the first call.
    [[nodiscard]] std::string const& table_name() const;
    /// The text attribute `column_name` of the primary-key column, else "id".
    [[nodiscard]] std::string_view primary_key_name() const;
    /// The column whose `name` is exactly `name`; null when there is none.
    [[nodiscard]] Column const* find_column(std::string_view name) const;

    /// The pool for reading. The first successful call creates the table, adds its missing columns and creates its
    /// indexes, in that order, and then keeps the pool; a failed set-up marks the pool unavailable, logs a WARN under
    /// the module path and fails with "503 Service Unavailable: fail to acquire reader for the model `<name>`:
    /// <error>". Without a service "main" it fails with the lookup's error. Later calls return the kept pool, or,
    /// while it is unavailable, probe it at miss counts 4, 8, 16, ... and otherwise look the pool up again.
    tarn_core::Result<manager::ConnectionPool const*> acquire_reader() const;
    /// The pool for writing; as `acquire_reader` ("writer" in the message), except that only a failed table creation
    /// marks the pool unavailable.
    tarn_core::Result<manager::ConnectionPool const*> acquire_writer() const;

    /// The kinds of accessor.
    enum class Access : std::uint8_t {
        Reader,
        Writer,
    };

private:
    struct Cell {
        std::atomic<manager::ConnectionPool const*> pool { nullptr };
        // Serialises the first-use set-up of one accessor, so overlapping first uses never race their ALTERs.
        std::mutex setup;
    };

    tarn_core::Result<manager::ConnectionPool const*> acquire(Access access) const;

    ModelDefinition m_definition;
    manager::SharedConnectionPools const* m_pools;
    mutable std::once_flag m_table_name_once;
    mutable std::string m_table_name;
    mutable Cell m_reader;
    mutable Cell m_writer;
};

} // namespace tarn_orm::schema

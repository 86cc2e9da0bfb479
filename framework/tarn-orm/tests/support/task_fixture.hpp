#pragma once

// Test support for the query and update renderers: a model "task" with a column of every filter group, and a real
// table of it holding five rows.

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/model.hpp>

#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::testing {

/// The columns of the demo model "task".
inline std::vector<schema::Column> task_columns()
{
    auto title = column("title", "Optional<String>");
    title.extra.insert_or_assign("fuzzy_search", true);
    auto locked = column("locked", "String");
    locked.extra.insert_or_assign("read_only", true);
    return { column("id", "Uuid"), column("name", "String"), column("n", "i64"), column("score", "f64"),
        column("tags", "List<String>"), column("points", "List<u64>"), column("extra", "Map"), column("done", "bool"),
        column("due", "Date"), column("at", "DateTime"), title, column("clock", "Time"), locked };
}

inline schema::ModelDefinition task_definition()
{
    return { "task", "demo::model::task", task_columns(), column("id", "Uuid"), {} };
}

/// A pool list in a temporary folder (table namespace "app" when `with_namespace`) and the model "task" on it.
class TaskFixture {
public:
    explicit TaskFixture(bool with_namespace = false)
        : m_schema(
            std::string(with_namespace ? "[database]\nnamespace = \"app\"\n" : "") + "[[sqlite]]\ndatabase = \"a.db\"")
        , m_model(task_definition(), m_schema.pools())
    {
    }

    [[nodiscard]] schema::Model const& model() const { return m_model; }
    [[nodiscard]] SchemaFixture& schema() { return m_schema; }

    /// Creates the table through the writer and fills it with the rows alpha, beta, gamma, delta and epsilon.
    [[nodiscard]] manager::ConnectionPool const* fill()
    {
        auto acquired = m_model.acquire_writer();
        if (acquired.is_error()) {
            ADD_FAILURE() << "no writer: " << acquired.error().message();
            return nullptr;
        }
        auto const* pool = acquired.value();
        auto const inserted = executor::execute(*pool,
            "INSERT INTO `task` (`id`, `name`, `n`, `score`, `tags`, `points`, `extra`, `done`, `due`, `at`, `title`, "
            "`clock`, `locked`) VALUES "
            "('00000000-0000-7000-8000-000000000001', 'alpha', 1, 1.5, '[\"red\",\"blue\"]', '[1,2]', "
            "'{\"tag\":\"x\",\"k\":1,\"a\":{\"b\":1}}', 1, '2024-01-15', '2024-01-15 10:00:00.000000', "
            "'The quick fox', '09:30:00', 'L'),"
            "('00000000-0000-7000-8000-000000000002', 'beta', 2, 2.5, '[\"green\"]', '[3]', '{\"tag\":\"y\",\"k\":2}', "
            "0, '2024-02-01', '2024-02-01 00:00:00.000000', 'it''s lazy', '10:00:00', 'L'),"
            "('00000000-0000-7000-8000-000000000003', 'gamma', 3, 0, '[]', '[]', '{}', 1, '2025-03-01', "
            "'2025-03-01 12:30:00.000000', '', '23:59:59', 'L'),"
            "('00000000-0000-7000-8000-000000000004', 'delta', 0, NULL, '[\"red\"]', '[2,5]', "
            "'{\"tag\":\"x\",\"k\":3}', "
            "0, NULL, NULL, NULL, NULL, 'L'),"
            "('00000000-0000-7000-8000-000000000005', 'epsilon', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, 'L');");
        if (inserted.is_error()) {
            ADD_FAILURE() << "rows not inserted: " << inserted.error().message();
            return nullptr;
        }
        return pool;
    }

    /// The sorted texts of the first column of every row of `sql`.
    static std::vector<std::string> texts(manager::ConnectionPool const& pool, std::string const& sql)
    {
        auto rows = executor::fetch(pool, sql);
        if (rows.is_error()) {
            ADD_FAILURE() << sql << " failed: " << rows.error().message();
            return {};
        }
        std::vector<std::string> found;
        for (auto const& row : rows.value())
            found.push_back(row.value(0).as_text());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    SchemaFixture m_schema;
    schema::Model m_model;
};

} // namespace tarn_orm::testing

#pragma once

// Test support: the model tables over a pool list of their own in a temporary folder, whose connections report every
// statement they run; rows built in memory for the row decoders.

#include <vela_engine/model/tables.hpp>

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/manager/connection_pools.hpp>

#include <gtest/gtest.h>
#include <test_support/recording_pools.hpp>
#include <test_support/result.hpp>
#include <toml++/toml.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vela_engine::testing {

/// The seven model tables over a database file "a.db" in a temporary folder (with `database_table` as the body of
/// the configuration table `database`), recording the statements that its connections run.
class DatabaseFixture {
public:
    explicit DatabaseFixture(std::string database_table = {})
        : m_database([database_table = std::move(database_table)] {
            toml::table document;
            try {
                document = toml::parse("[database]\n" + database_table + "\n[[sqlite]]\ndatabase = \"a.db\"\n");
            } catch (toml::parse_error const& error) {
                ADD_FAILURE() << "invalid TOML in the test: " << error.description();
            }
            return document;
        })
        , m_tables(m_database.pools())
    {
    }

    [[nodiscard]] model::Tables const& tables() const { return m_tables; }
    [[nodiscard]] std::filesystem::path const& directory() const { return m_database.directory(); }

    /// The statements run since the last call, in order.
    std::vector<std::string> take_statements() { return m_database.take_statements(); }

    /// Runs `sql` on the pool "main"; a failure fails the test.
    void execute(std::string_view sql)
    {
        auto pools = m_database.pools().get();
        ASSERT_FALSE(pools.is_error());
        auto const* pool = pools.value()->get_pool("main");
        ASSERT_NE(pool, nullptr);
        auto const result = tarn_orm::executor::execute(*pool, sql);
        ASSERT_FALSE(result.is_error()) << sql << ": " << result.error().message();
    }

    /// The rows of `sql` on the pool "main"; a failure fails the test and gives none.
    std::vector<tarn_orm::driver::Row> fetch(std::string_view sql)
    {
        auto pools = m_database.pools().get();
        if (pools.is_error())
            return {};
        auto rows = tarn_orm::executor::fetch(*pools.value()->get_pool("main"), sql);
        if (rows.is_error()) {
            ADD_FAILURE() << sql << ": " << rows.error().message();
            return {};
        }
        return rows.release_value();
    }

    [[nodiscard]] tarn_orm::manager::ConnectionPool const& pool() const
    {
        return *m_database.pools().get().value()->get_pool("main");
    }

private:
    ::test_support::RecordingPools m_database;
    model::Tables m_tables;
};

/// One cell of a row built in memory: the column name, its declared type and its value.
struct Cell {
    std::string name;
    tarn_orm::driver::SqlValue value;
};

/// A row of the given cells (no declared types).
inline tarn_orm::driver::Row make_row(std::vector<Cell> cells)
{
    auto columns = std::make_shared<tarn_orm::driver::ColumnList>();
    std::vector<tarn_orm::driver::SqlValue> values;
    for (auto& cell : cells) {
        columns->push_back({ cell.name, std::nullopt });
        values.push_back(std::move(cell.value));
    }
    return tarn_orm::driver::Row(std::move(columns), std::move(values));
}

/// Checks what a row decoded to: with no `error`, that it decoded and passes `check`; else that it failed with
/// `error`, the whole text or, when it ends in "*", its beginning.
template<typename Model, typename Check>
void expect_decoded(tarn_core::Result<Model> decoded, std::string_view error, Check const& check)
{
    if (error.empty()) {
        check(TARN_ASSERT_OK(std::move(decoded)));
        return;
    }
    ASSERT_TRUE(decoded.is_error());
    if (error.ends_with("*")) {
        EXPECT_TRUE(decoded.error().message().starts_with(error.substr(0, error.size() - 1)))
            << decoded.error().message();
    } else {
        EXPECT_EQ(decoded.error().message(), error);
    }
}

/// `row` with the value of the column `name` replaced, or removed when `value` is none.
inline tarn_orm::driver::Row replace_cell(
    std::vector<Cell> cells, std::string_view name, std::optional<tarn_orm::driver::SqlValue> value)
{
    std::vector<Cell> changed;
    for (auto& cell : cells) {
        if (cell.name != name) {
            changed.push_back(std::move(cell));
            continue;
        }
        if (value)
            changed.push_back({ cell.name, *value });
    }
    return make_row(std::move(changed));
}

inline tarn_orm::driver::SqlValue text(std::string_view value)
{
    return tarn_orm::driver::SqlValue(std::string(value));
}

inline tarn_orm::driver::SqlValue integer(std::int64_t value)
{
    return tarn_orm::driver::SqlValue(value);
}

} // namespace vela_engine::testing

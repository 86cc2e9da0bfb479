// Filter maps (the JSON conditions of a query): any map renders, and what it renders is one statement that SQLite
// reads to its end, so no value of the map can close a literal and add SQL of its own. `$text` and `$subquery` are
// SQL written by the program, never by users, and are left out.
#include <tarn_orm/manager/connection_pools.hpp>
#include <tarn_orm/query/filters.hpp>
#include <tarn_orm/query/query.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/parse.hpp>

#include <sqlite3.h>
#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

tarn_orm::schema::Column column(std::string name, std::string type_name)
{
    tarn_orm::schema::Column made;
    made.name = std::move(name);
    made.type_name = std::move(type_name);
    return made;
}

tarn_orm::schema::Model const& task_model()
{
    // The pools are never opened: rendering reads only the model's columns.
    static tarn_orm::manager::SharedConnectionPools const pools([] {
        return tarn_orm::manager::DatabaseConfig { toml::parse("[[sqlite]]\ndatabase = \"unused.db\""),
            std::filesystem::temp_directory_path() };
    });
    auto title = column("title", "Optional<String>");
    title.extra.insert_or_assign("fuzzy_search", true);
    static tarn_orm::schema::Model const model(
        tarn_orm::schema::ModelDefinition { "task", "fuzz::model::task",
            { column("id", "Uuid"), column("name", "String"), column("n", "i64"), column("score", "f64"),
                column("tags", "List<String>"), column("extra", "Map"), column("done", "bool"), column("due", "Date"),
                column("at", "DateTime"), title },
            column("id", "Uuid"), {} },
        pools);
    return model;
}

sqlite3* task_database()
{
    static sqlite3* const database = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        sqlite3_exec(opened,
            "CREATE TABLE task (id TEXT PRIMARY KEY, name TEXT, n INTEGER, score REAL, tags TEXT, extra TEXT, done "
            "BOOLEAN, due DATE, at DATETIME, title TEXT);",
            nullptr, nullptr, nullptr);
        return opened;
    }();
    return database;
}

bool mentions_program_sql(std::string_view text)
{
    return text.find("$text") != std::string_view::npos || text.find("$subquery") != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (mentions_program_sql(text))
        return 0;
    auto parsed = tarn_core::json::parse(text);
    if (parsed.is_error() || !parsed.value().is_map())
        return 0;
    tarn_orm::query::Query query;
    query.filters = parsed.value().as_map();
    auto const sql = "SELECT * FROM task AS task " + tarn_orm::query::format_filters(task_model(), query) + ";";
    sqlite3_stmt* statement = nullptr;
    char const* tail = nullptr;
    int const code = sqlite3_prepare_v2(task_database(), sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    sqlite3_finalize(statement);
    // A statement that SQLite refuses is harmless; one that leaves text behind had a literal broken out of.
    if (code == SQLITE_OK && tail != nullptr
        && std::string_view(tail).find_first_not_of(" \t\r\n") != std::string_view::npos)
        std::abort();
    return 0;
}

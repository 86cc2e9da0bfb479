#include "vela_notebook/sql/evaluator.hpp"

#include "agent.hpp"
#include "sql/engine_pool.hpp"
#include "sql/frame.hpp"
#include "sql/result_value.hpp"
#include "sql/table_names.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/run_limits.hpp>
#include <vela_notebook/sql/engine.hpp>
#include <vela_notebook/storage/execute.hpp>
#include <vela_notebook/value/data_frame.hpp>
#include <vela_notebook/value/fetch.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/http/client.hpp>
#include <tarn_core/http/url.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/duckdb/database.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

namespace vela_notebook::sql {

namespace {

    namespace duckdb = platform::duckdb;

    // How a data file is read.
    enum class FileKind : std::uint8_t {
        Csv,
        Tsv,
        Json,
    };

    // A data file that the engine reads itself, as far as the query needs it.
    struct FileTable {
        std::string name;
        std::string path;
        FileKind kind { FileKind::Csv };
    };

    // The tables of one run, gathered before the engine opens.
    struct Tables {
        std::vector<FileTable> files;
        std::vector<std::pair<std::string, Frame>> frames;
    };

    error::Error no_data(std::string message)
    {
        return error::Error("no data: " + std::move(message));
    }

    std::string quoted_literal(std::string_view text)
    {
        std::string quoted = "'";
        for (char const character : text) {
            quoted += character;
            if (character == '\'')
                quoted += '\'';
        }
        return quoted + "'";
    }

    std::string quoted_identifier(std::string_view name)
    {
        std::string quoted = "\"";
        for (char const character : name) {
            quoted += character;
            if (character == '"')
                quoted += '"';
        }
        return quoted + "\"";
    }

    // A name such as `data.csv` reads as schema `data`, table `csv` in a query, so it is registered that way.
    struct QualifiedName {
        std::optional<std::string> schema;
        std::string table;
    };

    QualifiedName qualified_name(std::string_view name)
    {
        auto const dot = name.find('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()
            || name.find('.', dot + 1) != std::string_view::npos)
            return { std::nullopt, std::string(name) };
        return { std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)) };
    }

    std::string table_reference(QualifiedName const& name)
    {
        if (!name.schema)
            return quoted_identifier(name.table);
        return quoted_identifier(*name.schema) + "." + quoted_identifier(name.table);
    }

    // --- Tables from values ------------------------------------------------------------------------------------

    bool is_read_operation(std::string_view operation)
    {
        static constexpr std::array<std::string_view, 3> read_operations = { "read", "stat", "list" };
        return std::find(read_operations.begin(), read_operations.end(), operation) != read_operations.end();
    }

    Result<Frame> storage_frame(value::Dict const& request, SqlEnvironment const& environment)
    {
        // A table is read-only by nature: a request that writes, deletes or copies objects must not run because a
        // query named it.
        if (auto const* operation = request.find("operation")) {
            auto const name = operation->is_string() ? operation->as_string() : operation->to_string();
            if (!is_read_operation(name))
                return error::Error("storage operation `" + name + "` is not allowed in a SQL table");
        }
        auto value = TARN_TRY(environment.execute_storage_operation ? environment.execute_storage_operation(request)
                                                                    : storage::execute_storage_operation(request));
        return value_to_data_frame(std::move(value));
    }

    // The first non-empty array whose first element is an object, searching objects depth first in key order.
    value::List const* first_array_of_objects(value::Value const& document)
    {
        if (auto const* list = document.if_list())
            return !list->empty() && list->front().is_dict() ? list : nullptr;
        if (auto const* dict = document.if_dict()) {
            for (auto const& entry : *dict) {
                if (entry.value.is_list()) {
                    auto const& list = entry.value.as_list();
                    if (!list.empty() && list.front().is_dict())
                        return &list;
                    continue;
                }
                if (auto const* found = first_array_of_objects(entry.value))
                    return found;
            }
        }
        return nullptr;
    }

    Result<Frame> rows_frame(value::List rows)
    {
        auto frame = data_frame_from_values(std::move(rows));
        if (!frame)
            return no_data("a record of the table is not an object");
        return std::move(*frame);
    }

    Result<Frame> fetch_table_url(std::string const& url, SqlEnvironment const& environment)
    {
        auto const agent = agent::given_or_shared(environment.client, agent::Use::Fetch);
        if (agent.is_error())
            return no_data(std::string(agent.error().message()));
        auto const* client = agent.value();
        tarn_core::http::Request request;
        request.url = url;
        auto sent = client->send(request);
        if (sent.is_error())
            return no_data(std::string(sent.error().message()));
        auto const response = sent.release_value();

        auto const content_type = response.header("Content-Type");
        if (!content_type || content_type->empty())
            return no_data("unknown content type");
        auto const mime = media::Mime::parse(*content_type);
        if (!mime.is_error() && mime.value().is("text/tab-separated-values"))
            return rows_frame(TARN_TRY(value::read_csv_records(response.body, '\t', value::CsvQuoting::On)));
        if (!mime.is_error() && mime.value().is("text/csv"))
            return rows_frame(TARN_TRY(value::read_csv_records(response.body, ',', value::CsvQuoting::On)));

        auto document = TARN_TRY(value::value_from_json_text(response.body));
        if (document.is_list())
            return rows_frame(std::move(document.as_list()));
        auto const* rows = first_array_of_objects(document);
        if (!rows)
            return no_data("fail to get the first array data");
        return rows_frame(*rows);
    }

    bool is_web_address(std::string const& text)
    {
        if (!text.starts_with("http://") && !text.starts_with("https://"))
            return false;
        return !tarn_core::http::parse_url(text).is_error();
    }

    std::string absolute_path(std::string const& text, SqlEnvironment const& environment)
    {
        std::filesystem::path path(text);
        if (path.is_relative() && !environment.working_folder.empty())
            path = environment.working_folder / path;
        std::error_code error;
        auto absolute = std::filesystem::absolute(path, error);
        return (error ? path : absolute).lexically_normal().string();
    }

    Result<FileTable> file_table(std::string name, std::string const& text, SqlEnvironment const& environment)
    {
        auto const file_name = std::filesystem::path(text).filename().string();
        auto const dot = file_name.rfind('.');
        if (dot == std::string::npos)
            return no_data("unknown file extension for `" + text + "`");
        auto const extension = file_name.substr(dot + 1);
        auto path = absolute_path(text, environment);
        if (extension == "csv")
            return FileTable { std::move(name), std::move(path), FileKind::Csv };
        if (extension == "tsv")
            return FileTable { std::move(name), std::move(path), FileKind::Tsv };
        if (extension == "json")
            return FileTable { std::move(name), std::move(path), FileKind::Json };
        return no_data("unsupported file extension `" + extension + "`");
    }

    Result<void> add_table(
        std::string const& name, value::Value const& value, SqlEnvironment const& environment, Tables& tables)
    {
        if (auto const* text = value.if_string()) {
            if (is_web_address(*text)) {
                tables.frames.emplace_back(name, TARN_TRY(fetch_table_url(*text, environment)));
                return {};
            }
            tables.files.push_back(TARN_TRY(file_table(name, *text, environment)));
            return {};
        }
        if (auto const* dict = value.if_dict()) {
            auto const* schema = dict->find("schema");
            if (schema && schema->is_string() && schema->as_string() == "storage") {
                tables.frames.emplace_back(name, TARN_TRY(storage_frame(*dict, environment)));
                return {};
            }
        }
        if (auto const* list = value.if_list()) {
            if (!std::all_of(list->begin(), list->end(), [](value::Value const& item) { return item.is_dict(); })) {
                auto column = values_to_column(*list);
                Frame frame;
                if (column) {
                    column->name = name;
                    frame.columns.push_back(std::move(*column));
                }
                tables.frames.emplace_back(name, std::move(frame));
                return {};
            }
        }
        tables.frames.emplace_back(name, TARN_TRY(value_to_data_frame(value)));
        return {};
    }

    // Only the names the query reads as tables are built: an interpolated region name or number has no business
    // being loaded as a file.
    Result<Tables> gather_tables(
        std::vector<std::string> const& names, value::Dict const& context, SqlEnvironment const& environment)
    {
        Tables tables;
        for (auto const& name : names) {
            auto const* value = context.find(name);
            if (!value)
                continue;
            TARN_TRY(add_table(name, *value, environment, tables));
        }
        return tables;
    }

    // --- The engine ----------------------------------------------------------------------------------------------

    error::Error engine_error(duckdb::Error error)
    {
        return error::Error(std::move(error.message));
    }

    Result<void> run_statement(duckdb::Connection& connection, std::string const& sql)
    {
        auto result = connection.query(sql);
        if (result.is_error())
            return engine_error(result.release_error());
        return {};
    }

    char const* column_type_sql(ColumnType type)
    {
        switch (type) {
        case ColumnType::Boolean:
            return "BOOLEAN";
        case ColumnType::Integer:
            return "BIGINT";
        case ColumnType::Float:
            return "DOUBLE";
        case ColumnType::Text:
            return "VARCHAR";
        }
        tarn_core::unreachable();
    }

    duckdb::Parameter parameter_of(value::Value& cell)
    {
        switch (cell.kind()) {
        case value::Kind::Bool:
            return cell.as_bool();
        case value::Kind::Integer:
            return cell.as_integer();
        case value::Kind::Float:
            return cell.as_float();
        case value::Kind::String:
            return std::move(cell.as_string());
        case value::Kind::Null:
        case value::Kind::Bytes:
        case value::Kind::List:
        case value::Kind::Dict:
            return duckdb::Null {};
        }
        tarn_core::unreachable();
    }

    // What one run made in a database that stays open: undone after the run, so the next one finds only its own.
    struct Leftovers {
        // Statements that must succeed for the database to be used again.
        std::vector<std::string> drops;
        // Schemas made for qualified names, dropped when empty; one that existed before (`main`) stays.
        std::vector<std::string> schemas;
    };

    Result<void> ensure_schema(duckdb::Connection& connection, QualifiedName const& name, Leftovers& leftovers)
    {
        if (!name.schema)
            return {};
        TARN_TRY(run_statement(connection, "CREATE SCHEMA IF NOT EXISTS " + quoted_identifier(*name.schema)));
        leftovers.schemas.push_back("DROP SCHEMA IF EXISTS " + quoted_identifier(*name.schema));
        return {};
    }

    Result<void> register_frame(
        duckdb::Connection& connection, std::string const& name, Frame frame, Leftovers& leftovers)
    {
        if (frame.columns.empty())
            return error::Error("table `" + name + "` has no columns");
        auto const qualified = qualified_name(name);
        TARN_TRY(ensure_schema(connection, qualified, leftovers));
        std::string create = "CREATE TABLE " + table_reference(qualified) + " (";
        for (std::size_t index = 0; index < frame.columns.size(); ++index) {
            if (index > 0)
                create += ", ";
            create += quoted_identifier(frame.columns[index].name) + " " + column_type_sql(frame.columns[index].type);
        }
        TARN_TRY(run_statement(connection, create + ")"));
        leftovers.drops.push_back("DROP TABLE IF EXISTS " + table_reference(qualified));

        std::vector<std::vector<duckdb::Parameter>> rows(frame.row_count());
        for (auto& row : rows)
            row.reserve(frame.columns.size());
        for (auto& column : frame.columns) {
            for (std::size_t row = 0; row < column.values.size(); ++row)
                rows[row].push_back(parameter_of(column.values[row]));
        }
        // The appender takes a bare table name in the default schema; a qualified table is filled through a
        // staging table there.
        auto const staging = qualified.schema ? std::string("vela_staging_table") : qualified.table;
        if (qualified.schema)
            TARN_TRY(run_statement(connection,
                "CREATE TEMP TABLE " + quoted_identifier(staging) + " AS SELECT * FROM " + table_reference(qualified)
                    + " LIMIT 0"));
        auto appended = connection.append_rows(staging, rows);
        if (appended.is_error())
            return engine_error(appended.release_error());
        if (qualified.schema) {
            TARN_TRY(run_statement(connection,
                "INSERT INTO " + table_reference(qualified) + " SELECT * FROM " + quoted_identifier(staging)));
            TARN_TRY(run_statement(connection, "DROP TABLE " + quoted_identifier(staging)));
        }
        return {};
    }

    // The readers of data files, one table macro per kind taking the path. Making a macro binds nothing, so the file
    // is opened, and its layout detected, only where a query reads the table. An empty field, like the texts null
    // and NULL, is a missing value. Columns are typed from all the records of a file: a sample would type a column
    // whose first fraction comes late as integers and round every later value. A JSON file may hold an array of
    // records, one record, or records one after another.
    constexpr std::string_view file_macros_sql
        = "CREATE MACRO vela_read_csv(path) AS TABLE SELECT * FROM read_csv(path, header = true, "
          "nullstr = ['', 'null', 'NULL'], sample_size = -1);"
          "CREATE MACRO vela_read_tsv(path) AS TABLE SELECT * FROM read_csv(path, header = true, delim = '\t', "
          "quote = '', escape = '', nullstr = ['', 'null', 'NULL'], sample_size = -1);"
          "CREATE MACRO vela_read_json(path) AS TABLE SELECT * FROM read_json(path, format = 'auto', sample_size = "
          "-1)";

    char const* file_macro(FileKind kind)
    {
        switch (kind) {
        case FileKind::Csv:
            return "vela_read_csv";
        case FileKind::Tsv:
            return "vela_read_tsv";
        case FileKind::Json:
            return "vela_read_json";
        }
        tarn_core::unreachable();
    }

    // A file under a plain name is read through the macro in place of the absent table; a view would bind (and
    // detect the file's layout) once more when it is made. A qualified name (as in `FROM data.sales`) is not offered
    // to that look-up and becomes a view in its schema.
    std::map<std::string, duckdb::TableFunctionCall> file_table_calls(std::vector<FileTable> const& files)
    {
        std::map<std::string, duckdb::TableFunctionCall> calls;
        for (auto const& file : files) {
            if (!qualified_name(file.name).schema)
                calls.emplace(file.name, duckdb::TableFunctionCall { file_macro(file.kind), { file.path } });
        }
        return calls;
    }

    Result<void> register_file_view(duckdb::Connection& connection, FileTable const& file, Leftovers& leftovers)
    {
        auto const qualified = qualified_name(file.name);
        if (!qualified.schema)
            return {};
        TARN_TRY(ensure_schema(connection, qualified, leftovers));
        TARN_TRY(run_statement(connection,
            "CREATE VIEW " + table_reference(qualified) + " AS SELECT * FROM " + file_macro(file.kind) + "("
                + quoted_literal(file.path) + ")"));
        leftovers.drops.push_back("DROP VIEW IF EXISTS " + table_reference(qualified));
        return {};
    }

    // Adds the tables a parsed query reads, `table` or `schema.table`, in order of appearance without repeats. Names
    // of common table expressions come along; no context value is found under them, or the query's own definition
    // wins over a registered table.
    void collect_table_names(value::Value const& node, std::vector<std::string>& names)
    {
        if (auto const* list = node.if_list()) {
            for (auto const& item : *list)
                collect_table_names(item, names);
            return;
        }
        auto const* dict = node.if_dict();
        if (!dict)
            return;
        auto const* type = dict->find("type");
        auto const* table = dict->find("table_name");
        if (type && type->is_string() && type->as_string() == "BASE_TABLE" && table && table->is_string()) {
            auto const* schema = dict->find("schema_name");
            auto name = schema && schema->is_string() && !schema->as_string().empty()
                ? schema->as_string() + "." + table->as_string()
                : table->as_string();
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
        for (auto const& entry : *dict)
            collect_table_names(entry.value, names);
    }

    // Parses the query without binding it (binding would read the files it names a first time): exactly one SELECT
    // statement may run. Gives the tables it reads, as the engine's own parser finds them in any form of query it
    // accepts (`FROM t SELECT ...`, `SUMMARIZE t`, subqueries, lists of tables).
    Result<std::vector<std::string>> parse_select(
        WarmEngine& engine, std::string const& query, duckdb::QueryLimits const& limits)
    {
        auto serialized = engine.parse_statement->execute({ query }, limits);
        if (serialized.is_error())
            return engine_error(serialized.release_error());
        auto const& rows = serialized.value().rows;
        auto const* text
            = rows.size() == 1 && rows.front().size() == 1 ? std::get_if<std::string>(&rows.front().front()) : nullptr;
        if (!text)
            return error::Error("fail to parse the SQL query");
        auto document = TARN_TRY(value::value_from_json_text(*text));
        auto const* tree = document.if_dict();
        if (!tree)
            return error::Error("fail to parse the SQL query");
        auto const* failed = tree->find("error");
        if (failed && failed->is_bool() && failed->as_bool()) {
            auto const* type = tree->find("error_type");
            if (type && type->is_string() && type->as_string() == "not implemented")
                return error::Error("a SQL cell runs only a SELECT query");
            auto const* message = tree->find("error_message");
            return error::Error(message && message->is_string() ? message->as_string() : "fail to parse the SQL query");
        }
        auto const* statements = tree->find("statements");
        auto const count = statements && statements->is_list() ? statements->as_list().size() : 0;
        if (count != 1)
            return error::Error("expected exactly one SQL statement, but the text holds " + std::to_string(count));
        std::vector<std::string> names;
        collect_table_names(*statements, names);
        return names;
    }

    Result<void> check_select(WarmEngine& engine, std::string const& query, duckdb::QueryLimits const& limits)
    {
        TARN_TRY(parse_select(engine, query, limits));
        return {};
    }

    // The column types whose values the bridge reads; the others (lists, structures, intervals, UUIDs, enums, ...)
    // are read as their text.
    bool is_readable_type(std::string_view type)
    {
        static constexpr std::array<std::string_view, 22> readable
            = { "BOOLEAN", "TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT",
                  "HUGEINT", "UHUGEINT", "FLOAT", "DOUBLE", "VARCHAR", "BLOB", "DATE", "TIME", "TIMESTAMP",
                  "TIMESTAMP_S", "TIMESTAMP_MS", "TIMESTAMP_NS", "TIMESTAMP WITH TIME ZONE" };
        return type.starts_with("DECIMAL(") || type == "\"NULL\"" || type == "NULL"
            || std::find(readable.begin(), readable.end(), type) != readable.end();
    }

    std::string_view without_final_semicolons(std::string_view query)
    {
        while (!query.empty() && (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back())) != 0))
            query.remove_suffix(1);
        return query;
    }

    // Runs the query again with the columns of types the bridge cannot read cast to text, so that their data is kept
    // rather than the whole result refused. Only a result holding such a column pays for the second run.
    Result<duckdb::Result<duckdb::QueryResult>> query_with_text_columns(
        WarmEngine& engine, std::string const& query, duckdb::QueryLimits const& limits)
    {
        auto& connection = *engine.connection;
        // A line break keeps a final line comment of the query from swallowing the closing parenthesis.
        auto const inner = "(\n" + std::string(without_final_semicolons(query)) + "\n)";
        auto described = connection.query("DESCRIBE " + inner, limits);
        if (described.is_error())
            return engine_error(described.release_error());
        std::string replacements;
        for (auto const& row : described.value().rows) {
            auto const* name = row.size() >= 2 ? std::get_if<std::string>(&row[0]) : nullptr;
            auto const* type = row.size() >= 2 ? std::get_if<std::string>(&row[1]) : nullptr;
            if (!name || !type || is_readable_type(*type))
                continue;
            replacements += (replacements.empty() ? "" : ", ") + std::string("CAST(") + quoted_identifier(*name)
                + " AS VARCHAR) AS " + quoted_identifier(*name);
        }
        auto const wrapped = "SELECT * REPLACE (" + replacements + ") FROM " + inner + " AS vela_result";
        // The wrapped text is parsed again: the user's text must not close the parenthesis and add statements.
        TARN_TRY(check_select(engine, wrapped, limits));
        return connection.query(wrapped, limits);
    }

    // The engine splits a scan among its threads by row groups of this many rows: a table of at most one row group
    // is read by one thread, however many the engine has.
    constexpr std::size_t row_group_rows = 122'880;

    // A run that reads no file and no table of more than one row group gets one thread: the engine's other threads
    // would find next to no work in it, yet each statement wakes them, which for a small query costs several times
    // the query itself (and a run of many such cells keeps an engine open per run under way, each with its threads).
    // A run that reads a file, or a larger table, gets the threads the environment allows.
    std::size_t run_threads(SqlEnvironment const& environment, Tables const& tables)
    {
        bool const small = tables.files.empty()
            && std::all_of(tables.frames.begin(), tables.frames.end(),
                [](auto const& named) { return named.second.row_count() <= row_group_rows; });
        return small ? 1 : std::max<std::size_t>(environment.threads, 1);
    }

    SandboxSettings sandbox_settings(SqlEnvironment const& environment, Tables const& tables)
    {
        SandboxSettings settings;
        settings.library_path = engine_library_path();
        settings.threads = run_threads(environment, tables);
        settings.memory_limit = environment.memory_limit;
        for (auto const& file : tables.files)
            settings.allowed_paths.push_back(file.path);
        std::sort(settings.allowed_paths.begin(), settings.allowed_paths.end());
        settings.allowed_paths.erase(
            std::unique(settings.allowed_paths.begin(), settings.allowed_paths.end()), settings.allowed_paths.end());
        return settings;
    }

    std::string allowed_paths_statement(std::vector<std::string> const& paths)
    {
        std::string list;
        for (auto const& path : paths) {
            if (!list.empty())
                list += ", ";
            list += quoted_literal(path);
        }
        return "SET allowed_paths = [" + list + "]";
    }

    // The connection's statement that parses a query without binding it (see `parse_select`).
    Result<void> prepare_parse_statement(WarmEngine& engine)
    {
        auto parse = engine.connection->prepare_single("SELECT json_serialize_sql(?::VARCHAR)");
        if (parse.is_error())
            return engine_error(parse.release_error());
        engine.parse_statement = parse.release_value();
        return {};
    }

    // Opens a database and locks it down for good: from here on a query reaches only the tables a run registers and
    // the allowed files, no other file, no network, no extension, and no setting it could change back. The settings
    // are the database's, so they bind every connection it will have.
    Result<WarmEngine> open_engine(SandboxSettings const& settings)
    {
        auto opened = duckdb::Database::open_in_memory(settings.library_path,
            {
                { "threads", std::to_string(settings.threads) },
                { "memory_limit", settings.memory_limit },
            });
        if (opened.is_error())
            return engine_error(opened.release_error());
        WarmEngine engine { settings, opened.release_value(), nullptr, nullptr, {}, {}, false };
        engine.database->set_table_functions({});
        auto connected = engine.database->connect();
        if (connected.is_error())
            return engine_error(connected.release_error());
        engine.connection = connected.release_value();
        auto& connection = *engine.connection;
        if (!settings.allowed_paths.empty())
            TARN_TRY(run_statement(connection, allowed_paths_statement(settings.allowed_paths)));
        TARN_TRY(run_statement(connection, std::string(file_macros_sql)));
        TARN_TRY(run_statement(connection, "SET enable_external_access = false"));
        TARN_TRY(run_statement(connection, "SET lock_configuration = true"));
        TARN_TRY(prepare_parse_statement(engine));
        return engine;
    }

    // Another connection of a database locked down by `open_engine`, for runs that register nothing: a connection
    // costs far less than a database, which builds its catalog of the engine's functions as it opens.
    Result<WarmEngine> connect_shared(SandboxSettings const& settings, std::shared_ptr<duckdb::Database> database)
    {
        auto connected = database->connect();
        if (connected.is_error())
            return engine_error(connected.release_error());
        WarmEngine engine { settings, std::move(database), connected.release_value(), nullptr, {}, {}, true };
        TARN_TRY(prepare_parse_statement(engine));
        return engine;
    }

    // Removes what a run made; false when something stays, and the engine must not serve another run.
    bool remove_leftovers(duckdb::Connection& connection, Leftovers const& leftovers)
    {
        bool clean = true;
        for (auto const& drop : leftovers.drops)
            clean = !connection.query(drop).is_error() && clean;
        // A schema that held something before the run refuses to go, and stays as it was.
        for (auto const& drop : leftovers.schemas)
            static_cast<void>(connection.query(drop));
        return clean;
    }

    // An interruption's error names the limit that was reached.
    error::Error query_error(duckdb::Error error, SqlEnvironment const& environment)
    {
        if (error.message == duckdb::timed_out_message)
            return error::Error(
                "the query ran longer than " + cell::time_limit_text(environment.time_limit) + " and was stopped");
        return engine_error(std::move(error));
    }

    Result<value::Value> run_registered_query(WarmEngine& engine, std::string const& query,
        duckdb::QueryLimits const& limits, SqlEnvironment const& environment)
    {
        auto& connection = *engine.connection;
        auto result = connection.query(query, limits);
        if (result.is_error() && result.error().message.starts_with("unsupported column type")) {
            auto retried = query_with_text_columns(engine, query, limits);
            if (retried.is_error())
                return retried.release_error();
            result = retried.release_value();
        }
        if (result.is_error())
            return query_error(result.release_error(), environment);
        return data_frame_to_value(result.release_value());
    }

    // An idle engine fit for `use`, else a new one. Runs that register nothing and find every engine busy (the runs
    // of many SQL cells at once) share one database, each on a connection of its own.
    Result<WarmEngine> take_engine(SandboxSettings const& settings, EngineUse use)
    {
        auto taken = engine_pool().take(settings, use);
        if (taken)
            return std::move(*taken);
        if (use == EngineUse::RegistersTables)
            return open_engine(settings);
        if (auto database = engine_pool().shared_database(settings))
            return connect_shared(settings, std::move(database));
        // This run is the one to open the shared database; the runs that ask meanwhile wait for it.
        auto opened = open_engine(settings);
        engine_pool().share(settings, opened.is_error() ? nullptr : opened.value().database);
        if (opened.is_error())
            return opened.release_error();
        auto engine = opened.release_value();
        engine.shared = true;
        return engine;
    }

    // The tables the query reads, asked of an engine that may read no file: the files to allow follow from them.
    // Parsing leaves nothing behind, so the engine goes back to the pool whatever the outcome.
    Result<std::vector<std::string>> query_tables(
        std::string const& query, duckdb::QueryLimits const& limits, SqlEnvironment const& environment)
    {
        auto engine = TARN_TRY(take_engine(sandbox_settings(environment, {}), EngineUse::RegistersNothing));
        if (engine.checked_query == query) {
            auto names = engine.checked_tables;
            engine_pool().give_back(std::move(engine));
            return names;
        }
        auto parsed = parse_select(engine, query, limits);
        if (!parsed.is_error()) {
            engine.checked_query = query;
            engine.checked_tables = parsed.value();
        }
        engine_pool().give_back(std::move(engine));
        if (parsed.is_error()) {
            auto const& message = parsed.error().message();
            if (message == duckdb::timed_out_message || message == duckdb::stopped_message)
                return query_error(duckdb::Error { std::string(message) }, environment);
        }
        return parsed;
    }

    Result<value::Value> run_query(
        std::string const& query, Tables tables, duckdb::QueryLimits const& limits, SqlEnvironment const& environment)
    {
        // A run without tables leaves the table functions alone: they are the database's, which other connections
        // may be using.
        auto const use
            = tables.files.empty() && tables.frames.empty() ? EngineUse::RegistersNothing : EngineUse::RegistersTables;
        auto engine = TARN_TRY(take_engine(sandbox_settings(environment, tables), use));
        auto& connection = *engine.connection;

        if (use == EngineUse::RegistersTables)
            engine.database->set_table_functions(file_table_calls(tables.files));
        Leftovers leftovers;
        auto registered = [&]() -> Result<void> {
            for (auto& [name, frame] : tables.frames)
                TARN_TRY(register_frame(connection, name, std::move(frame), leftovers));
            for (auto const& file : tables.files)
                TARN_TRY(register_file_view(connection, file, leftovers));
            return {};
        }();
        // A run that failed half-way through its set-up may have left a staging table; its engine is not kept.
        if (registered.is_error())
            return registered.release_error();
        auto result = run_registered_query(engine, query, limits, environment);
        if (use == EngineUse::RegistersTables)
            engine.database->set_table_functions({});
        if (remove_leftovers(connection, leftovers))
            engine_pool().give_back(std::move(engine));
        return result;
    }

    Result<value::Value> evaluate(
        cell::SqlInput const& input, cell::CellMessage const& message, SqlEnvironment const& environment)
    {
        auto const query = std::string(message.source_or(input.source));
        auto const* working_dir = input.context.find("working_dir");
        auto located = environment;
        if (working_dir && working_dir->is_string())
            located.working_folder = working_dir->as_string();
        duckdb::QueryLimits const limits { std::chrono::steady_clock::now() + located.time_limit, message.stop };
        if (message.stop.stop_requested())
            return error::Error(std::string(duckdb::stopped_message));
        auto const names = TARN_TRY(query_tables(query, limits, located));
        auto tables = TARN_TRY(gather_tables(names, input.context, located));
        return run_query(query, std::move(tables), limits, located);
    }

} // namespace

std::vector<std::string> sql_cell_parameters(cell::SqlInput const& input)
{
    auto names = sql_name_candidates(input.source);
    if (std::find(names.begin(), names.end(), "working_dir") == names.end())
        names.emplace_back("working_dir");
    return names;
}

void load_sql_context(cell::SqlInput& input, value::Dict context)
{
    input.context = std::move(context);
}

Result<value::Value> evaluate_sql(
    cell::SqlInput const& input, cell::CellMessage& message, SqlEnvironment const& environment)
{
    auto result = evaluate(input, message, environment);
    message.finish(!result.is_error());
    return result;
}

Result<value::Value> run_sql_source(
    value::Dict context, value::Value const& source, cell::CellMessage& message, SqlEnvironment const& environment)
{
    if (!source.is_string()) {
        message.finish(false);
        return error::Error("invalid SQL source");
    }
    cell::SqlInput input { source.as_string(), {} };
    load_sql_context(input, std::move(context));
    return evaluate_sql(input, message, environment);
}

cell::Output sql_output(Result<value::Value> result)
{
    cell::Output output;
    if (result.is_error()) {
        output.data = cell::ErrorText { std::string(result.error().message()) };
        output.media_type = media::MediaType::Error;
        return output;
    }
    output.data = result.release_value();
    output.media_type = media::MediaType::Table;
    return output;
}

cell::Output evaluate_sql_cell(cell::CellInput& input, cell::CellMessage& message, SqlEnvironment const& environment)
{
    auto const* sql = input.get_if<cell::SqlInput>();
    if (!sql) {
        message.finish(false);
        return sql_output(error::Error("no SQL query in the cell"));
    }
    return sql_output(evaluate_sql(*sql, message, environment));
}

Result<void> warm_sql_engine(SqlEnvironment const& environment)
{
    auto const settings = sandbox_settings(environment, {});
    if (auto waiting = engine_pool().take(settings, EngineUse::RegistersTables)) {
        engine_pool().give_back(std::move(*waiting));
        return {};
    }
    auto opened = open_engine(settings);
    if (opened.is_error())
        return opened.release_error();
    engine_pool().give_back(opened.release_value());
    return {};
}

std::size_t idle_sql_engines()
{
    return engine_pool().idle_count();
}

void close_idle_sql_engines()
{
    engine_pool().clear();
}

void register_sql_evaluator(cell::EvaluatorRegistry& registry, SqlEnvironment environment)
{
    registry.set(cell::InputKind::Sql, cell::Evaluation::Thread,
        [environment = std::move(environment)](cell::CellInput& input, cell::CellMessage& message) {
            return evaluate_sql_cell(input, message, environment);
        });
}

SqlSummary data_frame_summary(cell::SqlInput const& input, cell::Output const& output)
{
    SqlSummary summary { input.source, {} };
    if (auto const* error = output.error_text()) {
        summary.answer = *error;
        return summary;
    }
    auto const* value = output.value();
    if (!value)
        return summary;
    if (auto const* text = value->if_string()) {
        summary.answer = *text;
        return summary;
    }
    if (auto const* dict = value->if_dict()) {
        auto const shape = value::data_frame_shape(*dict);
        if (shape && shape->rows > value::table_sample_rows) {
            summary.answer = value::Value(value::data_frame_head(*dict)).to_string();
            return summary;
        }
    }
    summary.answer = value->to_string();
    return summary;
}

} // namespace vela_notebook::sql

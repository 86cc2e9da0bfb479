#include <tarn_orm/driver/connection.hpp>

#include <fmt/format.h>
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn_orm::driver {

namespace {

    DriverError error_of(sqlite3* database, int code)
    {
        if (database == nullptr)
            return DriverError::database(code, sqlite3_errstr(code));
        return DriverError::database(sqlite3_extended_errcode(database), sqlite3_errmsg(database));
    }

    // Sample variance by Welford's method; NULL values are skipped, and fewer than two values give NULL.
    struct VarianceState {
        std::int64_t count;
        double mean;
        double squares;
    };

    void variance_step(sqlite3_context* context, int, sqlite3_value** arguments)
    {
        if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
            return;
        auto* state = static_cast<VarianceState*>(sqlite3_aggregate_context(context, sizeof(VarianceState)));
        if (state == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
        double const value = sqlite3_value_double(arguments[0]);
        state->count += 1;
        double const delta = value - state->mean;
        state->mean += delta / static_cast<double>(state->count);
        state->squares += delta * (value - state->mean);
    }

    template<bool square_root> void variance_final(sqlite3_context* context)
    {
        auto const* state = static_cast<VarianceState*>(sqlite3_aggregate_context(context, 0));
        if (state == nullptr || state->count < 2) {
            sqlite3_result_null(context);
            return;
        }
        double const variance = state->squares / static_cast<double>(state->count - 1);
        sqlite3_result_double(context, square_root ? std::sqrt(variance) : variance);
    }

    void free_pattern(void* code)
    {
        pcre2_code_free(static_cast<pcre2_code*>(code));
    }

    // `text REGEXP pattern` calls regexp(pattern, text): whether the pattern matches anywhere in the text. NULL in
    // either gives NULL; a pattern that does not compile fails the statement with the compiler's message. SQLite
    // keeps the compiled pattern for the statement's run while the pattern argument is a constant.
    void regexp_function(sqlite3_context* context, int, sqlite3_value** arguments)
    {
        if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL)
            return;
        auto* code = static_cast<pcre2_code*>(sqlite3_get_auxdata(context, 0));
        if (code == nullptr) {
            auto const* pattern = sqlite3_value_text(arguments[0]);
            auto const pattern_size = static_cast<PCRE2_SIZE>(sqlite3_value_bytes(arguments[0]));
            int error_code = 0;
            PCRE2_SIZE error_offset = 0;
            code = pcre2_compile(pattern, pattern_size, PCRE2_UTF, &error_code, &error_offset, nullptr);
            if (code == nullptr) {
                PCRE2_UCHAR message[256];
                pcre2_get_error_message(error_code, message, sizeof(message));
                auto const text = "invalid regular expression: " + std::string(reinterpret_cast<char const*>(message));
                sqlite3_result_error(context, text.c_str(), static_cast<int>(text.size()));
                return;
            }
            sqlite3_set_auxdata(context, 0, code, free_pattern);
            // SQLite may have freed the pattern at once; ask for it again instead of keeping the pointer.
            code = static_cast<pcre2_code*>(sqlite3_get_auxdata(context, 0));
            if (code == nullptr) {
                sqlite3_result_error_nomem(context);
                return;
            }
        }
        auto const* subject = sqlite3_value_text(arguments[1]);
        auto const subject_size = static_cast<PCRE2_SIZE>(sqlite3_value_bytes(arguments[1]));
        auto* match = pcre2_match_data_create_from_pattern(code, nullptr);
        if (match == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
        int const matched = pcre2_match(code, subject, subject_size, 0, 0, match, nullptr);
        pcre2_match_data_free(match);
        if (matched < 0 && matched != PCRE2_ERROR_NOMATCH) {
            // Invalid UTF-8 in the text and the matcher's own limits end up here: no match rather than a failed
            // query.
            sqlite3_result_int(context, 0);
            return;
        }
        sqlite3_result_int(context, matched >= 0 ? 1 : 0);
    }

    int register_functions(sqlite3* database)
    {
        int const flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        int code = sqlite3_create_function_v2(
            database, "variance", 1, flags, nullptr, nullptr, variance_step, variance_final<false>, nullptr);
        if (code != SQLITE_OK)
            return code;
        code = sqlite3_create_function_v2(
            database, "stddev", 1, flags, nullptr, nullptr, variance_step, variance_final<true>, nullptr);
        if (code != SQLITE_OK)
            return code;
        return sqlite3_create_function_v2(
            database, "regexp", 2, flags, nullptr, regexp_function, nullptr, nullptr, nullptr);
    }

    // The value of column `index` of the current row onto `values`, built in place. The column is fetched once and
    // read through its value: each column call of the API looks the column up and settles the connection's error
    // state again. The connections are opened without a mutex and used by one thread at a time, so reading the
    // column's value directly is safe.
    void append_value(std::vector<SqlValue>& values, sqlite3_stmt* statement, int index)
    {
        auto* value = sqlite3_column_value(statement, index);
        switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            values.emplace_back(static_cast<std::int64_t>(sqlite3_value_int64(value)));
            return;
        case SQLITE_FLOAT:
            values.emplace_back(sqlite3_value_double(value));
            return;
        case SQLITE_TEXT: {
            // The text first, then its size: asking for the text may convert the value, which changes its size.
            auto const* text = reinterpret_cast<char const*>(sqlite3_value_text(value));
            auto const size = static_cast<std::size_t>(sqlite3_value_bytes(value));
            values.emplace_back(std::in_place_type<std::string>, std::string_view(text, size));
            return;
        }
        case SQLITE_BLOB: {
            auto const* bytes = static_cast<std::byte const*>(sqlite3_value_blob(value));
            auto const size = static_cast<std::size_t>(sqlite3_value_bytes(value));
            Blob blob;
            if (size > 0)
                blob.bytes.assign(bytes, bytes + size);
            values.emplace_back(std::move(blob));
            return;
        }
        default:
            values.emplace_back();
            return;
        }
    }

    std::shared_ptr<ColumnList const> read_columns(sqlite3_stmt* statement)
    {
        int const count = sqlite3_column_count(statement);
        auto columns = std::make_shared<ColumnList>();
        columns->reserve(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) {
            ColumnInfo info;
            if (char const* name = sqlite3_column_name(statement, index))
                info.name = name;
            if (char const* declared = sqlite3_column_decltype(statement, index))
                info.declared_type = std::string(declared);
            columns->push_back(std::move(info));
        }
        return columns;
    }

} // namespace

struct Connection::State {
    struct CachedStatement {
        std::string sql;
        std::vector<sqlite3_stmt*> statements;
        bool busy { false };
    };
    using CacheList = std::list<CachedStatement>;

    sqlite3* database { nullptr };
    std::size_t capacity { 0 };
    std::function<void(std::string_view)> observer;
    std::uint64_t prepare_count { 0 };
    // Most recently used first; the index keys view the texts held by the list's nodes, which never move.
    CacheList cache;
    std::unordered_map<std::string_view, CacheList::iterator> index;

    ~State()
    {
        for (auto& entry : cache) {
            for (auto* statement : entry.statements)
                sqlite3_finalize(statement);
        }
        sqlite3_close_v2(database);
    }

    tarn_core::Result<sqlite3_stmt*, DriverError> prepare(char const* text, char const* end, char const** next)
    {
        sqlite3_stmt* statement = nullptr;
        prepare_count += 1;
        unsigned const flags = capacity > 0 ? SQLITE_PREPARE_PERSISTENT : 0;
        int const code = sqlite3_prepare_v3(database, text, static_cast<int>(end - text), flags, &statement, next);
        if (code != SQLITE_OK)
            return error_of(database, code);
        return statement;
    }

    void evict_to(std::size_t room)
    {
        auto entry = cache.end();
        while (cache.size() > room && entry != cache.begin()) {
            --entry;
            if (entry->busy)
                continue;
            index.erase(entry->sql);
            for (auto* statement : entry->statements)
                sqlite3_finalize(statement);
            entry = cache.erase(entry);
        }
    }
};

namespace {

    bool only_blanks(char const* text, char const* end)
    {
        for (; text < end; ++text) {
            if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
                return false;
        }
        return true;
    }

    // Leaves a statement ready for its next run, and keeps a cached statement from serving two runs at once.
    class CachedRun {
    public:
        explicit CachedRun(Connection::State::CachedStatement& entry)
            : m_entry(entry)
        {
            m_entry.busy = true;
        }
        CachedRun(CachedRun const&) = delete;
        CachedRun& operator=(CachedRun const&) = delete;
        ~CachedRun()
        {
            sqlite3_reset(m_entry.statements.front());
            sqlite3_clear_bindings(m_entry.statements.front());
            m_entry.busy = false;
        }

    private:
        Connection::State::CachedStatement& m_entry;
    };

    // Runs the statements of `sql` one after another with `run(statement, first)`, which answers whether to go on.
    // A text of one statement is prepared once and kept in the cache; the statements of a longer text are prepared
    // one at a time, each after the one before has run (it may create what the next one names), and not kept.
    template<typename Run>
    tarn_core::Result<void, DriverError> run_statements(Connection::State& state, std::string_view sql, Run&& run)
    {
        if (auto found = state.index.find(sql); found != state.index.end() && !found->second->busy) {
            state.cache.splice(state.cache.begin(), state.cache, found->second);
            auto& entry = *found->second;
            CachedRun cached(entry);
            TARN_TRY(run(entry.statements.front(), true));
            return {};
        }
        char const* tail = sql.data();
        char const* const end = sql.data() + sql.size();
        bool first = true;
        while (tail < end) {
            char const* next = nullptr;
            auto* statement = TARN_TRY(state.prepare(tail, end, &next));
            if (statement == nullptr)
                break; // only blanks or comments were left
            if (first && only_blanks(next, end) && state.capacity > 0 && !state.index.contains(sql)) {
                state.evict_to(state.capacity - 1);
                state.cache.push_front({ std::string(sql), { statement }, false });
                state.index.emplace(state.cache.front().sql, state.cache.begin());
                CachedRun cached(state.cache.front());
                TARN_TRY(run(statement, true));
                return {};
            }
            auto outcome = run(statement, first);
            sqlite3_finalize(statement);
            if (outcome.is_error())
                return outcome.release_error();
            if (!outcome.value())
                return {};
            first = false;
            tail = next;
        }
        return {};
    }

    tarn_core::Result<void, DriverError> bind(sqlite3* database, sqlite3_stmt* statement, Arguments arguments)
    {
        int position = 1;
        for (auto const argument : arguments) {
            int const code = sqlite3_bind_text64(
                statement, position, argument.data(), argument.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (code != SQLITE_OK)
                return error_of(database, code);
            ++position;
        }
        return {};
    }

} // namespace

namespace {

    // The database holds what its users wrote (prompts, answers, credentials of services), so a file this process
    // creates is readable by its owner only (0600), and so is every folder created for it (0700). SQLite gives its
    // journals the mode of the database file. An existing file or folder keeps its mode.
    tarn_core::Result<void, DriverError> create_private_database_file(std::filesystem::path const& filename)
    {
        auto fail = [&](std::string_view what, std::filesystem::path const& path, int number) {
            return DriverError::database(SQLITE_CANTOPEN,
                fmt::format("unable to create the database {} {}: {}", what, path.string(), std::strerror(number)));
        };
        std::string const& name = filename.native();
        // In-memory and URI names are SQLite's to read.
        if (name.empty() || name == ":memory:" || name.starts_with("file:"))
            return {};
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(filename, error)))
            return {};
        std::vector<std::filesystem::path> missing;
        for (auto folder = filename.parent_path(); !folder.empty() && folder != folder.parent_path();
             folder = folder.parent_path()) {
            if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
                break;
            missing.push_back(folder);
        }
        for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
            if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
                return fail("folder", *folder, errno);
        }
        int const descriptor = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                return {}; // made by another connection meanwhile
            return fail("file", filename, errno);
        }
        ::close(descriptor);
        return {};
    }

    int observe_statement(unsigned, void* context, void* statement, void* text)
    {
        // Statements of triggers come as comments ("-- ..."); only the statements of callers are reported.
        if (std::string_view(static_cast<char const*>(text)).starts_with("--"))
            return 0;
        if (char const* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
            static_cast<Connection::State*>(context)->observer(sql);
        return 0;
    }

} // namespace

Connection::Connection(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Connection::~Connection() = default;

tarn_core::Result<std::unique_ptr<Connection>, DriverError> Connection::open(ConnectOptions const& options)
{
    auto state = std::make_unique<State>();
    state->capacity = options.statement_cache_capacity;
    int flags = SQLITE_OPEN_NOMUTEX;
    if (options.read_only)
        flags |= SQLITE_OPEN_READONLY;
    else
        flags |= SQLITE_OPEN_READWRITE | (options.create_if_missing ? SQLITE_OPEN_CREATE : 0);
    if (!options.read_only && options.create_if_missing)
        TARN_TRY(create_private_database_file(options.filename));
    int code = sqlite3_open_v2(options.filename.c_str(), &state->database, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite's text ("unable to open database file") does not say which file.
        auto const opened = error_of(state->database, code);
        return DriverError::database(opened.code(), fmt::format("{}: {}", opened.message(), options.filename.string()));
    }
    sqlite3_extended_result_codes(state->database, 1);
    sqlite3_busy_timeout(state->database, static_cast<int>(options.busy_timeout.count()));
    code = sqlite3_exec(state->database, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK)
        code = register_functions(state->database);
    if (code != SQLITE_OK)
        return error_of(state->database, code);
    if (options.statement_observer) {
        state->observer = options.statement_observer;
        sqlite3_trace_v2(state->database, SQLITE_TRACE_STMT, observe_statement, state.get());
    }
    return std::unique_ptr<Connection>(new Connection(std::move(state)));
}

tarn_core::Result<QueryResult, DriverError> Connection::execute(std::string_view sql, Arguments arguments)
{
    auto* database = m_state->database;
    QueryResult result;
    TARN_TRY(
        run_statements(*m_state, sql, [&](sqlite3_stmt* statement, bool first) -> tarn_core::Result<bool, DriverError> {
            if (first)
                TARN_TRY(bind(database, statement, arguments));
            auto const changes_before = sqlite3_total_changes64(database);
            int code = SQLITE_ROW;
            while (code == SQLITE_ROW)
                code = sqlite3_step(statement);
            if (code != SQLITE_DONE)
                return error_of(database, code);
            result.rows_affected += static_cast<std::uint64_t>(sqlite3_total_changes64(database) - changes_before);
            return true;
        }));
    result.last_insert_rowid = sqlite3_last_insert_rowid(database);
    return result;
}

tarn_core::Result<void, DriverError> Connection::query(std::string_view sql, Arguments arguments, RowVisitor& visitor)
{
    auto* database = m_state->database;
    return run_statements(
        *m_state, sql, [&](sqlite3_stmt* statement, bool first) -> tarn_core::Result<bool, DriverError> {
            if (first)
                TARN_TRY(bind(database, statement, arguments));
            std::shared_ptr<ColumnList const> columns;
            int const column_count = sqlite3_column_count(statement);
            while (true) {
                int const code = sqlite3_step(statement);
                if (code == SQLITE_DONE)
                    return true;
                if (code != SQLITE_ROW)
                    return error_of(database, code);
                if (!columns)
                    columns = read_columns(statement);
                std::vector<SqlValue> values;
                values.reserve(static_cast<std::size_t>(column_count));
                for (int index = 0; index < column_count; ++index)
                    append_value(values, statement, index);
                if (visitor.on_row(Row(columns, std::move(values))) == RowControl::Stop)
                    return false;
            }
        });
}

tarn_core::Result<Connection::FetchedRows, DriverError> Connection::fetch(
    std::string_view sql, Arguments arguments, std::uint64_t limit)
{
    auto* database = m_state->database;
    FetchedRows fetched;
    std::uint64_t kept = 0;
    TARN_TRY(
        run_statements(*m_state, sql, [&](sqlite3_stmt* statement, bool first) -> tarn_core::Result<bool, DriverError> {
            if (first)
                TARN_TRY(bind(database, statement, arguments));
            auto const column_count = static_cast<std::size_t>(sqlite3_column_count(statement));
            // Rows are gathered in blocks of a fixed number of rows, so values are never moved by a regrowth. A block
            // of about 3,000 values stays below the size from which the allocator maps fresh memory for each request,
            // so the blocks of one result reuse what the last one freed instead of faulting in new pages.
            constexpr std::size_t values_per_block = 3072;
            std::size_t const rows_per_block
                = std::max<std::size_t>(1, values_per_block / std::max<std::size_t>(1, column_count));
            std::shared_ptr<ColumnList const> columns;
            RowBlock block;
            std::size_t block_rows = 0;
            auto flush = [&] {
                if (block_rows == 0)
                    return;
                auto const shared = std::make_shared<RowBlock const>(std::move(block));
                for (std::size_t row = 0; row < block_rows; ++row)
                    fetched.rows.emplace_back(shared, row * column_count);
                block = RowBlock {};
                block_rows = 0;
            };
            bool more = true;
            while (true) {
                int const code = sqlite3_step(statement);
                if (code == SQLITE_DONE)
                    break;
                if (code != SQLITE_ROW)
                    return error_of(database, code);
                if (kept == limit) {
                    fetched.cut = true;
                    more = false;
                    break;
                }
                if (!columns)
                    columns = read_columns(statement);
                if (block_rows == 0) {
                    block.columns = columns;
                    block.values.reserve(column_count * rows_per_block);
                }
                for (std::size_t index = 0; index < column_count; ++index)
                    append_value(block.values, statement, static_cast<int>(index));
                kept += 1;
                if (++block_rows == rows_per_block)
                    flush();
            }
            flush();
            return more;
        }));
    return fetched;
}

tarn_core::Result<std::optional<Row>, DriverError> Connection::fetch_optional(std::string_view sql, Arguments arguments)
{
    struct FirstRow final : RowVisitor {
        std::optional<Row> row;
        RowControl on_row(Row&& next) override
        {
            row.emplace(std::move(next));
            return RowControl::Stop;
        }
    } first;
    TARN_TRY(query(sql, arguments, first));
    return std::move(first.row);
}

tarn_core::Result<void, DriverError> Connection::ping()
{
    // The schema version lives in the database header, so reading it touches the file.
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(m_state->database, "PRAGMA schema_version;", -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW || code == SQLITE_DONE)
            code = SQLITE_OK;
    }
    auto result = code == SQLITE_OK ? tarn_core::Result<void, DriverError>() : error_of(m_state->database, code);
    sqlite3_finalize(statement);
    return result;
}

std::size_t Connection::cached_statement_count() const
{
    return m_state->cache.size();
}

std::uint64_t Connection::prepare_count() const
{
    return m_state->prepare_count;
}

} // namespace tarn_orm::driver

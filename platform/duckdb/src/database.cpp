/*
 * Runs SQL against an in-memory DuckDB through the function table from `load_api` and copies the
 * results into plain C++ values. A Database opens the engine and hands out Connections; a
 * Connection runs text directly, with parameters, or as a prepared Statement, and can append rows
 * in bulk. To execute, the code binds parameters if there are some, starts a watch for the
 * deadline or stop, executes, ends the watch and lets `read_result` decode the chunks. One
 * process-wide thread issues the interrupts. Guards and destructors free the engine's raw handles,
 * and a Statement must not outlive its Connection.
 */
#include "platform/duckdb/database.hpp"

#include "c_api.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace platform::duckdb {

namespace detail {

    // A plain holder without a destructor, like the two below: freeing the C handle is up to the
    // owning class, and destroying the holder alone releases nothing in the library.
    struct DatabaseHandle {
        c_api::DatabaseHandle database = nullptr;
    };

    struct ConnectionHandle {
        c_api::ConnectionHandle connection = nullptr;
    };

    struct StatementHandle {
        c_api::PreparedHandle statement = nullptr;
    };

} // namespace detail

namespace {

    __extension__ using Int128 = __int128;
    __extension__ using UInt128 = unsigned __int128;

    // Takes decimal digits from the lowest up and puts each in front, so 120 yields 0, then 2,
    // then 1. Zero needs the early return because the loop would leave the text empty.
    std::string unsigned_128_text(UInt128 number)
    {
        if (number == 0)
            return "0";
        std::string digits;
        while (number != 0) {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
            number /= 10;
        }
        return digits;
    }

    std::string signed_128_text(Int128 number)
    {
        if (number >= 0)
            return unsigned_128_text(static_cast<UInt128>(number));
        // Negating in the unsigned type keeps the most negative value exact.
        return "-" + unsigned_128_text(UInt128(0) - static_cast<UInt128>(number));
    }

    // Joins the two halves in unsigned arithmetic and reads the sign at the end. An upper half of
    // -1 gives -2^64 with a lower half of 0, and -1 with a lower half of 2^64-1.
    Int128 hugeint_value(c_api::HugeIntData data)
    {
        return static_cast<Int128>((static_cast<UInt128>(static_cast<std::uint64_t>(data.upper)) << 64) | data.lower);
    }

    // An integer with `scale` decimal places written as decimal text ("-12.50" for -1250 with scale 2).
    std::string decimal_text(Int128 unscaled, unsigned scale)
    {
        bool const negative = unscaled < 0;
        auto digits = negative ? unsigned_128_text(UInt128(0) - static_cast<UInt128>(unscaled))
                               : unsigned_128_text(static_cast<UInt128>(unscaled));
        if (scale > 0) {
            // Pads so that one digit stands before the point: 5 with scale 2 becomes "005" and
            // then "0.05", while 1250 is long enough and becomes "12.50".
            if (digits.size() <= scale)
                digits.insert(0, scale + 1 - digits.size(), '0');
            digits.insert(digits.size() - scale, 1, '.');
        }
        return negative ? "-" + digits : digits;
    }

    // Names for types that `column_type_of` maps to Unsupported, used in `read_result`'s error.
    // Null means there is no name for the id, and the caller must replace it before building text.
    char const* type_id_name(c_api::TypeId id)
    {
        switch (id) {
        case c_api::type_interval:
            return "INTERVAL";
        case c_api::type_enum:
            return "ENUM";
        case c_api::type_list:
            return "LIST";
        case c_api::type_struct:
            return "STRUCT";
        case c_api::type_map:
            return "MAP";
        case c_api::type_uuid:
            return "UUID";
        case c_api::type_union:
            return "UNION";
        case c_api::type_bit:
            return "BIT";
        case c_api::type_time_tz:
            return "TIME WITH TIME ZONE";
        case c_api::type_array:
            return "ARRAY";
        case c_api::type_bignum:
            return "BIGNUM";
        default:
            return nullptr;
        }
    }

    // How one result column is read out of a chunk's vector.
    struct ColumnReader {
        // The id keeps what the type loses: timestamps in seconds, milliseconds and nanoseconds
        // share one ColumnType but need different scaling in `read_element`.
        c_api::TypeId id = c_api::type_invalid;
        ColumnType type = ColumnType::Unsupported;
        // For DECIMAL: the storage type of the unscaled integer and the number of decimal places.
        c_api::TypeId decimal_storage = c_api::type_invalid;
        unsigned decimal_scale = 0;
    };

    // Decides what `read_element` must be able to decode: an id given a type other than
    // Unsupported or Null here needs a case there, or its cells would come out as NULL without an
    // error.
    ColumnType column_type_of(c_api::TypeId id)
    {
        switch (id) {
        case c_api::type_boolean:
            return ColumnType::Boolean;
        case c_api::type_tinyint:
            return ColumnType::TinyInt;
        case c_api::type_smallint:
            return ColumnType::SmallInt;
        case c_api::type_integer:
            return ColumnType::Integer;
        case c_api::type_bigint:
            return ColumnType::BigInt;
        case c_api::type_utinyint:
            return ColumnType::UTinyInt;
        case c_api::type_usmallint:
            return ColumnType::USmallInt;
        case c_api::type_uinteger:
            return ColumnType::UInteger;
        case c_api::type_ubigint:
            return ColumnType::UBigInt;
        case c_api::type_hugeint:
            return ColumnType::HugeInt;
        case c_api::type_uhugeint:
            return ColumnType::UHugeInt;
        case c_api::type_float:
            return ColumnType::Float;
        case c_api::type_double:
            return ColumnType::Double;
        case c_api::type_decimal:
            return ColumnType::Decimal;
        case c_api::type_varchar:
            return ColumnType::Varchar;
        case c_api::type_blob:
            return ColumnType::Blob;
        case c_api::type_date:
            return ColumnType::Date;
        case c_api::type_time:
            return ColumnType::Time;
        case c_api::type_timestamp:
        case c_api::type_timestamp_s:
        case c_api::type_timestamp_ms:
        case c_api::type_timestamp_ns:
            return ColumnType::Timestamp;
        case c_api::type_timestamp_tz:
            return ColumnType::TimestampWithTimeZone;
        case c_api::type_sqlnull:
            return ColumnType::Null;
        default:
            return ColumnType::Unsupported;
        }
    }

    // Copies element `row` out of a packed column array, with no check of the bounds. T must have
    // exactly the engine's storage size, since it also sets the stride: row 3 of an int32 column
    // starts at byte 12. memcpy avoids reading the untyped buffer through a pointer of another
    // type.
    template<typename T> T element(void const* data, c_api::Index row)
    {
        T value;
        std::memcpy(&value, static_cast<char const*>(data) + row * sizeof(T), sizeof(T));
        return value;
    }

    std::string string_element(void const* data, c_api::Index row)
    {
        auto const string = element<c_api::StringData>(data, row);
        if (string.length <= c_api::string_inline_limit)
            return std::string(string.bytes, string.length);
        // `bytes` begins at offset 4 of the struct, so 4 further is the pointer at offset 8,
        // behind the prefix. A text of 12 bytes is still inline; one of 13 goes through this
        // pointer, and the copy is needed because the engine's memory goes with the chunk.
        char const* pointer = nullptr;
        std::memcpy(&pointer, string.bytes + 4, sizeof pointer);
        return std::string(pointer, string.length);
    }

    // A DECIMAL column stores a plain integer whose width depends on its precision, so the storage
    // type picks how many bytes a row takes. The narrower ones sign-extend on widening to Int128;
    // a storage type not listed is read as 16 bytes.
    Int128 decimal_unscaled(ColumnReader const& reader, void const* data, c_api::Index row)
    {
        switch (reader.decimal_storage) {
        case c_api::type_smallint:
            return element<std::int16_t>(data, row);
        case c_api::type_integer:
            return element<std::int32_t>(data, row);
        case c_api::type_bigint:
            return element<std::int64_t>(data, row);
        default:
            return hugeint_value(element<c_api::HugeIntData>(data, row));
        }
    }

    // Turns one cell into a Value by the engine's type id. It does not look at validity, so the
    // caller must skip NULL rows first: their slots hold no meaningful data. Narrow integers are
    // widened explicitly to the 64-bit alternative of the same signedness, so that the variant
    // picks the intended one.
    Value read_element(ColumnReader const& reader, void const* data, c_api::Index row)
    {
        switch (reader.id) {
        case c_api::type_boolean:
            return element<std::uint8_t>(data, row) != 0;
        case c_api::type_tinyint:
            return std::int64_t { element<std::int8_t>(data, row) };
        case c_api::type_smallint:
            return std::int64_t { element<std::int16_t>(data, row) };
        case c_api::type_integer:
            return std::int64_t { element<std::int32_t>(data, row) };
        case c_api::type_bigint:
            return element<std::int64_t>(data, row);
        case c_api::type_utinyint:
            return std::uint64_t { element<std::uint8_t>(data, row) };
        case c_api::type_usmallint:
            return std::uint64_t { element<std::uint16_t>(data, row) };
        case c_api::type_uinteger:
            return std::uint64_t { element<std::uint32_t>(data, row) };
        case c_api::type_ubigint:
            return element<std::uint64_t>(data, row);
        case c_api::type_hugeint:
            return ExactNumber { signed_128_text(hugeint_value(element<c_api::HugeIntData>(data, row))) };
        case c_api::type_uhugeint: {
            auto const number = element<c_api::UHugeIntData>(data, row);
            return ExactNumber { unsigned_128_text((static_cast<UInt128>(number.upper) << 64) | number.lower) };
        }
        case c_api::type_float:
            return double { element<float>(data, row) };
        case c_api::type_double:
            return element<double>(data, row);
        case c_api::type_decimal:
            return ExactNumber { decimal_text(decimal_unscaled(reader, data, row), reader.decimal_scale) };
        case c_api::type_varchar:
            return string_element(data, row);
        case c_api::type_blob: {
            auto const bytes = string_element(data, row);
            return Bytes { std::vector<std::uint8_t>(bytes.begin(), bytes.end()) };
        }
        case c_api::type_date:
            return Date { element<std::int32_t>(data, row) };
        case c_api::type_time:
            return Time { element<std::int64_t>(data, row) };
        case c_api::type_timestamp:
        case c_api::type_timestamp_tz:
            return Timestamp { element<std::int64_t>(data, row) };
        // Seconds and milliseconds are scaled up to the microseconds a Timestamp holds (3 s
        // becomes 3'000'000); nanoseconds are scaled down, which drops digits below a microsecond,
        // so 1'999 ns becomes 1.
        case c_api::type_timestamp_s:
            return Timestamp { element<std::int64_t>(data, row) * 1'000'000 };
        case c_api::type_timestamp_ms:
            return Timestamp { element<std::int64_t>(data, row) * 1'000 };
        case c_api::type_timestamp_ns:
            return Timestamp { element<std::int64_t>(data, row) / 1'000 };
        // Not reached from `read_result`, which refuses unsupported types and skips columns of
        // type Null before reading a cell.
        default:
            return Null {};
        }
    }

    // One bit per row, 64 rows to a word, set when the row has a value: row 70 is bit 6 of word 1.
    // A null mask means the column has no NULLs in this chunk.
    bool row_is_valid(std::uint64_t const* validity, c_api::Index row)
    {
        return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
    }

    // Owns one duckdb_result; the library requires destroying it also after a failed query.
    class ResultGuard {
    public:
        explicit ResultGuard(c_api::Api const& api)
            : m_api(api)
        {
        }
        ~ResultGuard() { m_api.destroy_result(&data); }
        ResultGuard(ResultGuard const&) = delete;
        ResultGuard& operator=(ResultGuard const&) = delete;

        // Zeroed, so the destructor hands the library defined pointers even when no call has
        // filled it.
        c_api::ResultData data {};

    private:
        c_api::Api const& m_api;
    };

    // Copies the message, so it must be called before the object that owns the text is destroyed.
    // An empty message counts as none.
    std::string error_text(char const* message, char const* fallback)
    {
        return message != nullptr && *message != '\0' ? std::string(message) : std::string(fallback);
    }

    // Pause between repeated interrupts of one statement; the first goes out at once, because
    // `run` sets `next_interrupt` to the current time.
    constexpr auto repeat_interval = std::chrono::milliseconds(20);

    // Interrupts running statements once their deadline passes or a stop is requested, all from one thread: a
    // thread a statement cost every SQL cell two thread starts and ends, each taking the process's memory map.
    class InterruptWatcher {
    public:
        // Never destroyed: its thread serves the process to its end.
        static InterruptWatcher& shared()
        {
            // A leaked pointer instead of a static object: destroying a std::thread that is still
            // joinable would terminate the process at exit.
            static InterruptWatcher* const watcher = new InterruptWatcher();
            return *watcher;
        }

        // Registers a statement and returns the id that `remove` expects. The connection and the
        // Api are kept as raw pointers, so both must stay alive until `remove` has returned.
        std::uint64_t add(c_api::Api const& api, c_api::ConnectionHandle connection, QueryLimits const& limits)
        {
            std::scoped_lock const lock(m_mutex);
            // Started with the first watched statement, so a process that sets no limits has no
            // such thread. It blocks on `m_mutex` until `add` returns, and then finds the new
            // entry.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            auto const id = ++m_next;
            m_watched.emplace(id, Watched { &api, connection, limits.deadline, limits.stop, {}, {} });
            // The thread need not hear of a statement due after its next turn: it looks at every statement then. A
            // stop requested later wakes it through the statement's stop callback.
            if (!m_next_turn || (limits.deadline && *limits.deadline < *m_next_turn) || limits.stop.stop_requested())
                m_wake.notify_all();
            return id;
        }

        // Stops watching `id`; the message of its interruption, empty when there was none. Once this returns, the
        // connection is not interrupted again.
        std::string_view remove(std::uint64_t id)
        {
            // The watcher calls `interrupt` while holding this mutex, so getting it means no
            // interrupt is under way, and without the entry none can follow.
            std::scoped_lock const lock(m_mutex);
            auto const found = m_watched.find(id);
            if (found == m_watched.end())
                return {};
            auto const reason = found->second.reason;
            m_watched.erase(found);
            return reason;
        }

        void wake()
        {
            // Taken although nothing is changed: without it the notification could fall between
            // the thread's look at the stop tokens and its wait, and be lost.
            std::scoped_lock const lock(m_mutex);
            m_wake.notify_all();
        }

    private:
        using Clock = std::chrono::steady_clock;

        // One statement under watch. An empty `reason` means it has not been interrupted; once
        // set, the reason stays and `next_interrupt` says when to interrupt again.
        struct Watched {
            c_api::Api const* api;
            c_api::ConnectionHandle connection;
            std::optional<Clock::time_point> deadline;
            std::stop_token stop;
            std::string_view reason;
            Clock::time_point next_interrupt;
        };

        InterruptWatcher() = default;

        // Looks at each statement, interrupts those due, then sleeps until the earliest time
        // found. With a deadline at 100 ms, the turn at 100 ms sets the reason and interrupts, and
        // repeats follow at about 120 and 140 ms until `remove` drops the entry. The mutex is held
        // throughout except while waiting, which is when `add` and `remove` get their turn.
        void run()
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                auto const now = Clock::now();
                std::optional<Clock::time_point> next;
                auto const sooner = [&next](Clock::time_point at) {
                    if (!next || at < *next)
                        next = at;
                };
                for (auto& [id, watched] : m_watched) {
                    // The reason is settled once, so a stop after a timeout does not change the
                    // message. When both hold in the same turn, the stop wins.
                    if (watched.reason.empty()) {
                        bool const stopped = watched.stop.stop_requested();
                        if (stopped || (watched.deadline && *watched.deadline <= now)) {
                            watched.reason = stopped ? stopped_message : timed_out_message;
                            watched.next_interrupt = now;
                        }
                    }
                    if (watched.reason.empty()) {
                        if (watched.deadline)
                            sooner(*watched.deadline);
                        continue;
                    }
                    // The engine forgets an interrupt when a statement starts, so one that lands just before the
                    // statement begins is repeated until the statement has ended.
                    if (watched.next_interrupt <= now) {
                        watched.api->interrupt(watched.connection);
                        watched.next_interrupt = now + repeat_interval;
                    }
                    sooner(watched.next_interrupt);
                }
                // A turn at the latest when the earliest deadline passes; without one, when woken.
                m_next_turn = next ? *next : Clock::time_point::max();
                // Waking without cause does no harm, as each turn checks tokens and times anew.
                // `remove` does not notify, so a finished statement may cost one turn that finds
                // nothing.
                if (next)
                    m_wake.wait_until(lock, *next);
                else
                    m_wake.wait(lock);
                m_next_turn.reset();
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::map<std::uint64_t, Watched> m_watched;
        std::uint64_t m_next = 0;
        // When the thread next looks at the statements while it waits; none while it looks (or before it started).
        std::optional<Clock::time_point> m_next_turn;
        std::thread m_thread;
    };

    // Watches one statement through the shared watcher; does nothing for limits that wait for neither a deadline nor
    // a stop.
    class InterruptWatch {
    public:
        InterruptWatch(c_api::Api const& api, c_api::ConnectionHandle connection, QueryLimits const& limits)
        {
            // A default stop token can never be triggered, so without a deadline the watch stays
            // empty and `finish` returns an empty message.
            if (!limits.deadline && !limits.stop.stop_possible())
                return;
            m_id = InterruptWatcher::shared().add(api, connection, limits);
            // Registered outside the watcher's lock: a stop requested already runs the callback at once, and it
            // takes that lock.
            m_stopped.emplace(limits.stop, Wake {});
        }
        InterruptWatch(InterruptWatch const&) = delete;
        InterruptWatch& operator=(InterruptWatch const&) = delete;
        ~InterruptWatch() { finish(); }

        // Ends the watch; the message of the interruption, empty when there was none.
        std::string_view finish()
        {
            // The id is cleared below, so later calls, the destructor's among them, skip this part
            // and return the saved reason.
            if (m_id) {
                // Unregistered first, outside the lock: its destruction waits for a callback under way.
                m_stopped.reset();
                m_reason = InterruptWatcher::shared().remove(*m_id);
                m_id.reset();
            }
            return m_reason;
        }

    private:
        struct Wake {
            void operator()() const { InterruptWatcher::shared().wake(); }
        };

        std::optional<std::uint64_t> m_id;
        std::optional<std::stop_callback<Wake>> m_stopped;
        std::string_view m_reason;
    };

    // The failure of a statement: the interruption's message when the watch interrupted it, else the engine's.
    Error statement_error(InterruptWatch& watch, char const* message, char const* fallback)
    {
        // Ended before the choice, since the watcher may still set the reason until then. The
        // engine's own text for an interrupted statement does not tell a deadline from a stop.
        auto const reason = watch.finish();
        if (!reason.empty())
            return Error { std::string(reason) };
        return Error { error_text(message, fallback) };
    }

    // Copies a finished result into rows of Values. Columns are settled first, so an unsupported
    // type fails before a row is fetched; then chunks are drained until none is left. The engine
    // stores columns while the output is by row, so a chunk's rows are created first and then
    // filled one column at a time. The caller's guard frees the result, also on failure.
    Result<QueryResult> read_result(c_api::Api const& api, ResultGuard& result)
    {
        QueryResult output;
        std::vector<ColumnReader> readers;
        auto const column_count = api.column_count(&result.data);
        for (c_api::Index column = 0; column < column_count; ++column) {
            char const* name = api.column_name(&result.data, column);
            ColumnReader reader;
            reader.id = api.column_type(&result.data, column);
            reader.type = column_type_of(reader.id);
            if (reader.type == ColumnType::Unsupported) {
                char const* type_name = type_id_name(reader.id);
                return Error { std::string("unsupported column type ") + (type_name ? type_name : "(unknown)")
                    + " of column \"" + (name ? name : "") + "\"" };
            }
            // The scale and the storage type are not part of the type id; they come from a logical
            // type that this code owns and must destroy. They hold for the whole column, so one
            // read is enough.
            if (reader.id == c_api::type_decimal) {
                auto logical_type = api.column_logical_type(&result.data, column);
                reader.decimal_scale = api.decimal_scale(logical_type);
                reader.decimal_storage = api.decimal_internal_type(logical_type);
                api.destroy_logical_type(&logical_type);
            }
            output.columns.push_back(Column { name ? name : "", reader.type });
            readers.push_back(reader);
        }

        while (true) {
            auto chunk = api.fetch_chunk(result.data);
            if (chunk == nullptr)
                break;
            auto const size = api.data_chunk_get_size(chunk);
            auto const first_row = output.rows.size();
            // New cells start as Null, the variant's first alternative, so NULL rows are just
            // skipped below. With 2048 rows already read, row 5 of the next chunk lands at index
            // 2053.
            output.rows.resize(first_row + size, std::vector<Value>(readers.size()));
            for (c_api::Index column = 0; column < readers.size(); ++column) {
                auto vector = api.data_chunk_get_vector(chunk, column);
                void const* data = api.vector_get_data(vector);
                std::uint64_t const* validity = api.vector_get_validity(vector);
                for (c_api::Index row = 0; row < size; ++row) {
                    if (readers[column].type == ColumnType::Null || !row_is_valid(validity, row))
                        continue; // already Null
                    output.rows[first_row + row][column] = read_element(readers[column], data, row);
                }
            }
            // Freed after the last cell is copied, since vectors and long strings point into the
            // chunk, and before the size test, so that an empty chunk is freed too.
            api.destroy_data_chunk(&chunk);
            if (size == 0)
                break;
        }
        return output;
    }

    // Binds `parameters` to the statement's placeholders in order; fails for a count that does not match or a value
    // the library refuses.
    Result<void> bind_parameters(
        c_api::Api const& api, c_api::PreparedHandle statement, std::vector<Parameter> const& parameters)
    {
        // An exact count also matters for statements run again: with each placeholder bound anew,
        // no value from an earlier run can remain.
        auto const expected = api.nparams(statement);
        if (expected != parameters.size()) {
            return Error { "the statement takes " + std::to_string(expected) + " parameters, but "
                + std::to_string(parameters.size()) + " were given" };
        }
        for (std::size_t position = 0; position < parameters.size(); ++position) {
            c_api::Index const index = position + 1; // parameters count from 1
            struct Binder {
                c_api::Api const& api;
                c_api::PreparedHandle statement;
                c_api::Index index;
                c_api::State operator()(Null) const { return api.bind_null(statement, index); }
                c_api::State operator()(bool flag) const { return api.bind_boolean(statement, index, flag); }
                c_api::State operator()(std::int64_t number) const { return api.bind_int64(statement, index, number); }
                c_api::State operator()(double number) const { return api.bind_double(statement, index, number); }
                c_api::State operator()(std::string const& text) const
                {
                    return api.bind_varchar_length(statement, index, text.data(), text.size());
                }
            };
            if (std::visit(Binder { api, statement, index }, parameters[position]) != c_api::success)
                return Error { "fail to bind parameter " + std::to_string(index) };
        }
        return {};
    }

} // namespace

// Joins the parts of the path without checking that the file exists; a missing library is reported
// by `load_api`.
std::filesystem::path default_library_path(std::filesystem::path const& npm_modules_dir)
{
    return npm_modules_dir / "@duckdb" / "node-bindings-linux-x64" / "libduckdb.so";
}

Result<std::string> library_version(std::filesystem::path const& library_path)
{
    auto api = c_api::load_api(library_path);
    if (api.is_error())
        return api.release_error();
    return std::string(api.value()->library_version());
}

Database::Database(Key, std::shared_ptr<c_api::Api const> api, std::unique_ptr<detail::DatabaseHandle> handle)
    : m_api(std::move(api))
    , m_handle(std::move(handle))
{
}

Database::~Database()
{
    m_api->close(&m_handle->database);
}

// The configuration is a separate handle that must be destroyed once it has been created, whether
// or not an option is refused or the open fails.
Result<std::unique_ptr<Database>> Database::open_in_memory(
    std::filesystem::path const& library_path, std::vector<ConfigOption> const& options)
{
    auto loaded = c_api::load_api(library_path);
    if (loaded.is_error())
        return loaded.release_error();
    auto const& api = *loaded.value();

    c_api::ConfigHandle config = nullptr;
    if (api.create_config(&config) != c_api::success)
        return Error { "fail to create a DuckDB configuration" };
    // Extensions are never fetched or loaded behind the caller's back; a query that needs one fails instead.
    std::vector<ConfigOption> all_options {
        { "autoinstall_known_extensions", "false" },
        { "autoload_known_extensions", "false" },
    };
    // The caller's options come after the two defaults and are set in this order, so naming one of
    // them again sets it a second time.
    all_options.insert(all_options.end(), options.begin(), options.end());
    for (auto const& option : all_options) {
        if (api.set_config(config, option.name.c_str(), option.value.c_str()) != c_api::success) {
            api.destroy_config(&config);
            return Error { "fail to set the DuckDB option " + option.name + " to \"" + option.value + "\"" };
        }
    }

    auto handle = std::make_unique<detail::DatabaseHandle>();
    char* open_error = nullptr;
    auto const state = api.open_ext(":memory:", &handle->database, config, &open_error);
    api.destroy_config(&config);
    if (state != c_api::success) {
        // The message was allocated by the library, so it is copied first and then given back
        // through the library's own `free`.
        auto message = error_text(open_error, "unknown error");
        if (open_error != nullptr)
            api.free(open_error);
        return Error { "fail to open a DuckDB database: " + message };
    }
    return std::make_unique<Database>(Key {}, loaded.release_value(), std::move(handle));
}

namespace detail {

    // Read by the library's threads while a statement binds, replaced by the caller between runs.
    struct TableFunctionMapping {
        // Not owned. The cache in `load_api` keeps the table alive, so it is still there when the
        // library calls back after the Database is gone.
        c_api::Api const* api;
        std::mutex mutex;
        std::map<std::string, TableFunctionCall> table_functions;
    };

} // namespace detail

namespace {

    // Called by the engine for a table name it cannot find itself. The name must equal a key
    // exactly, in case as well; otherwise no function is named and the engine goes on without this
    // scan. The lock is held to the end, as the function and argument texts are read straight from
    // the map.
    void replace_table(c_api::ReplacementScanInfoHandle info, char const* table_name, void* data)
    {
        auto& mapping = *static_cast<detail::TableFunctionMapping*>(data);
        std::scoped_lock const lock(mapping.mutex);
        auto const found = mapping.table_functions.find(table_name);
        if (found == mapping.table_functions.end())
            return;
        auto const& api = *mapping.api;
        api.replacement_scan_set_function_name(info, found->second.function.c_str());
        for (auto const& argument : found->second.text_arguments) {
            // The scan keeps its own copy of the value.
            auto value = api.create_varchar_length(argument.data(), argument.size());
            api.replacement_scan_add_parameter(info, value);
            api.destroy_value(&value);
        }
    }

    void delete_mapping(void* data)
    {
        // Adopts the mapping that `set_table_functions` released to the library.
        std::unique_ptr<detail::TableFunctionMapping> const adopted(static_cast<detail::TableFunctionMapping*>(data));
    }

} // namespace

// Replaces the whole set of names instead of adding to it. The scan is registered with the engine
// once; later calls swap the map behind it under the lock.
void Database::set_table_functions(std::map<std::string, TableFunctionCall> table_functions)
{
    if (m_table_functions != nullptr) {
        std::scoped_lock const lock(m_table_functions->mutex);
        m_table_functions->table_functions = std::move(table_functions);
        return;
    }
    // The library owns the mapping from here on and frees it with the database, which connections may keep alive
    // after this object is gone.
    auto mapping = std::make_unique<detail::TableFunctionMapping>();
    mapping->api = m_api.get();
    mapping->table_functions = std::move(table_functions);
    // Kept as a plain pointer for later calls, and taken before `release` gives up the ownership.
    // Until the registration no other thread can see the mapping, so it is filled without the
    // lock.
    m_table_functions = mapping.get();
    m_api->add_replacement_scan(m_handle->database, replace_table, mapping.release(), delete_mapping);
}

Result<std::unique_ptr<Connection>> Database::connect()
{
    auto handle = std::make_unique<detail::ConnectionHandle>();
    if (m_api->connect(m_handle->database, &handle->connection) != c_api::success)
        return Error { "fail to connect to the DuckDB database" };
    // The connection gets its own share of the function table, so it can still disconnect after
    // this Database is destroyed.
    return std::make_unique<Connection>(Connection::Key {}, m_api, std::move(handle));
}

Connection::Connection(Key, std::shared_ptr<c_api::Api const> api, std::unique_ptr<detail::ConnectionHandle> handle)
    : m_api(std::move(api))
    , m_handle(std::move(handle))
{
}

Connection::~Connection()
{
    m_api->disconnect(&m_handle->connection);
}

// The limits cover the execution alone: the watch ends before the rows are read, and a statement
// that succeeds just as it is interrupted keeps its result.
Result<QueryResult> Connection::query(std::string_view sql, QueryLimits const& limits)
{
    std::string const text(sql);
    // Declared before the watch so that it is destroyed after it. The error message lives in it
    // too, until `statement_error` has copied it.
    ResultGuard result(*m_api);
    InterruptWatch watch(*m_api, m_handle->connection, limits);
    if (m_api->query(m_handle->connection, text.c_str(), &result.data) != c_api::success)
        return statement_error(watch, m_api->result_error(&result.data), "the query failed");
    watch.finish();
    return read_result(*m_api, result);
}

// Prepares, binds and runs in one go. Preparing and binding are outside the limits, which start
// with the execution.
Result<QueryResult> Connection::execute(
    std::string_view sql, std::vector<Parameter> const& parameters, QueryLimits const& limits)
{
    std::string const text(sql);
    c_api::PreparedHandle statement = nullptr;
    // Refers to the variable and not to its value, so it sees the handle that `prepare` stores
    // later. It serves a failed prepare as well, whose message is read from the statement before
    // the guard runs.
    struct StatementGuard {
        c_api::Api const& api;
        c_api::PreparedHandle& statement;
        ~StatementGuard() { api.destroy_prepare(&statement); }
    } statement_guard { *m_api, statement };

    if (m_api->prepare(m_handle->connection, text.c_str(), &statement) != c_api::success)
        return Error { error_text(m_api->prepare_error(statement), "the statement could not be prepared") };
    if (auto bound = bind_parameters(*m_api, statement, parameters); bound.is_error())
        return bound.release_error();
    ResultGuard result(*m_api);
    InterruptWatch watch(*m_api, m_handle->connection, limits);
    if (m_api->execute_prepared(statement, &result.data) != c_api::success)
        return statement_error(watch, m_api->result_error(&result.data), "the statement failed");
    watch.finish();
    return read_result(*m_api, result);
}

// Splits the text first, because that tells how many statements it holds before one is prepared:
// "SELECT 1; SELECT 2" gives 2 and is refused.
Result<std::unique_ptr<Statement>> Connection::prepare_single(std::string_view sql)
{
    std::string const text(sql);
    c_api::ExtractedHandle extracted = nullptr;
    struct ExtractedGuard {
        c_api::Api const& api;
        c_api::ExtractedHandle& extracted;
        ~ExtractedGuard() { api.destroy_extracted(&extracted); }
    } extracted_guard { *m_api, extracted };

    auto const count = m_api->extract_statements(m_handle->connection, text.c_str(), &extracted);
    // Zero stands both for text that does not parse and for text without a statement; the engine
    // has a message for the first, and the fallback serves the second.
    if (count == 0)
        return Error { error_text(m_api->extract_statements_error(extracted), "the text holds no SQL statement") };
    if (count != 1)
        return Error { "expected exactly one SQL statement, but the text holds " + std::to_string(count) };

    auto handle = std::make_unique<detail::StatementHandle>();
    auto const state = m_api->prepare_extracted_statement(m_handle->connection, extracted, 0, &handle->statement);
    if (state != c_api::success) {
        // The holder would not free the statement, so it is destroyed by hand, after its message
        // has been copied.
        auto message = error_text(m_api->prepare_error(handle->statement), "the statement could not be prepared");
        m_api->destroy_prepare(&handle->statement);
        return Error { std::move(message) };
    }
    return std::make_unique<Statement>(Statement::Key {}, m_api, std::move(handle), m_handle->connection);
}

// The connection is borrowed and used just for interrupting, so the Connection that made this
// Statement must live longer.
Statement::Statement(Key, std::shared_ptr<c_api::Api const> api, std::unique_ptr<detail::StatementHandle> handle,
    c_api::ConnectionObject* connection)
    : m_api(std::move(api))
    , m_handle(std::move(handle))
    , m_connection(connection)
{
}

Statement::~Statement()
{
    m_api->destroy_prepare(&m_handle->statement);
}

// An id outside the known range is reported as Invalid, so a library with further statement kinds
// cannot produce an enum value that callers do not expect.
StatementType Statement::type() const
{
    auto const type = m_api->prepared_statement_type(m_handle->statement);
    if (type < static_cast<int>(StatementType::Invalid) || type > static_cast<int>(StatementType::Multi))
        return StatementType::Invalid;
    return static_cast<StatementType>(type);
}

// Passes no parameters, so a statement with placeholders fails with the count error.
Result<QueryResult> Statement::run(QueryLimits const& limits)
{
    return execute({}, limits);
}

// Can be called again on the same statement: each run binds a full set of values and gets a result
// of its own.
Result<QueryResult> Statement::execute(std::vector<Parameter> const& parameters, QueryLimits const& limits)
{
    if (auto bound = bind_parameters(*m_api, m_handle->statement, parameters); bound.is_error())
        return bound.release_error();
    ResultGuard result(*m_api);
    InterruptWatch watch(*m_api, m_connection, limits);
    if (m_api->execute_prepared(m_handle->statement, &result.data) != c_api::success)
        return statement_error(watch, m_api->result_error(&result.data), "the statement failed");
    watch.finish();
    return read_result(*m_api, result);
}

// Sends the rows through one appender, in order. Row lengths are not compared with the table here;
// a mismatch shows up as the library's refusal of a value or of the end of the row. With no rows
// the table is still opened, so a missing one is reported.
Result<void> Connection::append_rows(std::string_view table, std::vector<std::vector<Parameter>> const& rows)
{
    std::string const table_name(table);
    c_api::AppenderHandle appender = nullptr;
    struct AppenderGuard {
        c_api::Api const& api;
        c_api::AppenderHandle& appender;
        ~AppenderGuard() { api.appender_destroy(&appender); }
    } appender_guard { *m_api, appender };

    // Reads the message while the appender still exists; the guard destroys it after the returned
    // Error has been built.
    auto failure = [&](char const* fallback) {
        return Error { error_text(appender ? m_api->appender_error(appender) : nullptr, fallback) };
    };
    if (m_api->appender_create(m_handle->connection, nullptr, table_name.c_str(), &appender) != c_api::success)
        return failure("fail to open an appender");
    for (auto const& row : rows) {
        for (auto const& parameter : row) {
            struct Appender {
                c_api::Api const& api;
                c_api::AppenderHandle appender;
                c_api::State operator()(Null) const { return api.append_null(appender); }
                c_api::State operator()(bool flag) const { return api.append_bool(appender, flag); }
                c_api::State operator()(std::int64_t number) const { return api.append_int64(appender, number); }
                c_api::State operator()(double number) const { return api.append_double(appender, number); }
                c_api::State operator()(std::string const& text) const
                {
                    return api.append_varchar_length(appender, text.data(), text.size());
                }
            };
            if (std::visit(Appender { *m_api, appender }, parameter) != c_api::success)
                return failure("fail to append a value");
        }
        if (m_api->appender_end_row(appender) != c_api::success)
            return failure("fail to end an appended row");
    }
    // Closing writes out rows that are still buffered, so errors that appear just then are caught
    // here. The guard ignores the state that destroying returns.
    if (m_api->appender_close(appender) != c_api::success)
        return failure("fail to flush the appended rows");
    return {};
}

} // namespace platform::duckdb

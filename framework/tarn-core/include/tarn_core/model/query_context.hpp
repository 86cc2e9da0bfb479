#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tarn_core/uuid.hpp>
#include <type_traits>
#include <vector>

namespace tarn_core::model {

/// The record of one ORM statement: which model ran it, its id and start, its text and bound arguments, and the
/// result the ORM recorded. Owned by the operation that runs the statement. Its log events carry the statement and
/// the arguments with the values of secret names (`tarn_core::mask`) and of the model's secret columns masked.
class QueryContext {
public:
    using Clock = std::chrono::steady_clock;

    /// A context of the model `model_name` (a text that lives as long as the process) with an empty query, no
    /// arguments, no recorded result, `success` and `cancelled` false. `secret_columns` (kept by reference; they
    /// live as long as the model) are the columns whose values are never logged.
    QueryContext(std::string_view model_name, uuid::Uuid query_id, Clock::time_point start_time,
        std::span<std::string const> secret_columns = {})
        : m_model_name(model_name)
        , m_query_id(query_id)
        , m_start_time(start_time)
        , m_secret_columns(secret_columns)
    {
    }

    [[nodiscard]] std::string_view model_name() const { return m_model_name; }
    [[nodiscard]] uuid::Uuid const& query_id() const { return m_query_id; }
    [[nodiscard]] Clock::time_point start_time() const { return m_start_time; }
    [[nodiscard]] std::string const& query() const { return m_query; }
    [[nodiscard]] std::span<std::string const> secret_columns() const { return m_secret_columns; }
    /// The bound values as given, secrets included.
    [[nodiscard]] std::vector<std::string> const& arguments() const { return m_arguments; }
    [[nodiscard]] std::optional<std::int64_t> last_insert_id() const { return m_last_insert_id; }
    [[nodiscard]] std::optional<std::uint64_t> rows_affected() const { return m_rows_affected; }
    [[nodiscard]] bool success() const { return m_success; }
    [[nodiscard]] bool cancelled() const { return m_cancelled; }

    /// Replaces the statement text.
    void set_query(std::string query) { m_query = std::move(query); }

    /// Appends the text form of a bound value: a text as it is, a UUID hyphenated, a number in decimal, a boolean
    /// as "true" or "false".
    void add_argument(std::string_view text) { m_arguments.emplace_back(text); }
    // Keeps literals from turning into booleans.
    void add_argument(char const* text) { m_arguments.emplace_back(text); }
    void add_argument(uuid::Uuid const& id) { m_arguments.push_back(id.to_string()); }
    void add_argument(bool value) { m_arguments.emplace_back(value ? "true" : "false"); }
    template<typename Number>
    requires(
        std::is_arithmetic_v<
            Number> && !std::is_same_v<Number, bool> && !std::is_same_v<Number, char>) void add_argument(Number value)
    {
        if constexpr (std::is_floating_point_v<Number>)
            m_arguments.push_back(floating_text(static_cast<double>(value)));
        else
            m_arguments.push_back(std::to_string(value));
    }

    /// Appends the text form of a value bound to the column `column`, as `add_argument` does; a value of a secret
    /// column is logged as "******".
    template<typename Value> void add_column_argument(std::string_view column, Value const& value)
    {
        add_argument(value);
        m_argument_columns.resize(m_arguments.size());
        m_argument_columns.back() = column;
    }

    /// Sets the row id of an INSERT.
    void set_last_insert_id(std::int64_t id) { m_last_insert_id = id; }

    /// Records the outcome: rows changed by a write or returned by a read (none when unknown), and success.
    void set_query_result(std::optional<std::uint64_t> rows, bool success)
    {
        m_rows_affected = rows;
        m_success = success;
    }

    /// Marks the statement as cancelled by its caller; `emit_query_log` then reports at WARN instead of ERROR.
    void set_cancelled(bool cancelled) { m_cancelled = cancelled; }

    /// The arguments as they may be logged, joined with ", ": the value of a column whose name is secret
    /// (`tarn_core::mask::is_secret_name` with the secret columns) becomes "******"; none when there are none.
    [[nodiscard]] std::optional<std::string> joined_arguments() const;

    /// Emits the statement failure event under `tarn_core::model::context`: ERROR with `model_name`, `query_id`,
    /// `query` (secrets masked, capped), `arguments` (left out when there are none) and `message`; for a cancelled
    /// statement WARN with `cancelled` first and the same fields.
    void emit_query_log(std::string_view message) const;

private:
    static std::string floating_text(double value);

    std::string_view m_model_name;
    uuid::Uuid m_query_id;
    Clock::time_point m_start_time;
    std::string m_query;
    std::span<std::string const> m_secret_columns;
    std::vector<std::string> m_arguments;
    // The column of each argument given by `add_column_argument`; empty for the others, and shorter than
    // `m_arguments` when the last ones have no column.
    std::vector<std::string> m_argument_columns;
    std::optional<std::int64_t> m_last_insert_id;
    std::optional<std::uint64_t> m_rows_affected;
    bool m_success { false };
    bool m_cancelled { false };
};

} // namespace tarn_core::model

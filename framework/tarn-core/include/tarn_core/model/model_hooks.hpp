#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tarn_core/json/value.hpp>
#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>

namespace tarn_core::model {

/// The hooks the ORM runs around the statements of one model type. Every hook returns a result, and an error stops
/// the ORM operation; the behaviours here never fail. The ORM runs them on whichever thread runs the operation.
class ModelHooks {
public:
    /// The hooks of the model named `model_name` (a text that lives as long as the process, such as "user") whose
    /// columns `secret_columns` (kept by reference, as long-lived) hold values that are never logged: their values
    /// in the logged statements and arguments become "******".
    explicit ModelHooks(std::string_view model_name, std::span<std::string const> secret_columns = {})
        : m_model_name(model_name)
        , m_secret_columns(secret_columns)
    {
    }

    [[nodiscard]] std::string_view model_name() const { return m_model_name; }
    [[nodiscard]] std::span<std::string const> secret_columns() const { return m_secret_columns; }

    /// Runs before a CREATE TABLE is built; does nothing.
    Result<void> before_create_table() const { return {}; }
    /// Runs after a CREATE TABLE succeeded; does nothing.
    Result<void> after_create_table() const { return {}; }

    /// Runs before an INSERT of `model` is built; does nothing.
    template<typename Model> Result<void> before_insert_statement(Model& /*model*/) const { return {}; }

    /// Creates the context of a statement (with the secret columns) and emits the DEBUG event `model_name`,
    /// `query_id`, `query` (the text received, secrets masked and capped) under `tarn_core::model::hook`. The text is
    /// not stored in the context.
    Result<QueryContext> before_query(std::string_view sql) const;

    /// Emits the INFO event of a finished statement under `tarn_core::model::hook`: the outcome by `rows_affected`,
    /// `model_name`, `query_id`, `query` (masked with the context's secret columns and capped), `arguments` (masked
    /// likewise, left out when there are none) and `execution_time_millis` since the context's start.
    Result<void> after_query(QueryContext const& context) const;

    /// `after_query` with `now` as the reading of the monotonic clock.
    Result<void> after_query_at(QueryContext const& context, QueryContext::Clock::time_point now) const;

    /// Runs before an insertion: `before_save` with the same model.
    template<typename Model> Result<void> before_insert(Model& model) const { return before_save(model); }
    /// Runs after an insertion: `after_save` with the same context.
    Result<void> after_insert(QueryContext const& context) const { return after_save(context); }

    /// Runs before a model is saved; does nothing.
    template<typename Model> Result<void> before_save(Model& /*model*/) const { return {}; }
    /// Logs "fail to save a model into the table" through `QueryContext::emit_query_log` when the statement did not
    /// succeed.
    Result<void> after_save(QueryContext const& context) const;

    /// Runs before a select (or delete) with its query; does nothing.
    template<typename Query> Result<void> before_select(Query const& /*query*/) const { return {}; }
    /// Logs "fail to select the models from the table" when the statement did not succeed.
    Result<void> after_select(QueryContext const& context) const;

    /// Runs before an update with its query and changes; does nothing.
    template<typename Query, typename Mutation>
    Result<void> before_update(Query const& /*query*/, Mutation const& /*mutation*/) const
    {
        return {};
    }
    /// Logs "fail to update the models in the table" when the statement did not succeed.
    Result<void> after_update(QueryContext const& context) const;

    /// Runs on each decoded row before it becomes a typed record; does nothing.
    Result<void> after_decode(json::Map& /*row*/) const { return {}; }

private:
    std::string_view m_model_name;
    std::span<std::string const> m_secret_columns;
};

/// The outcome text of a statement by its recorded row count: "query result has not been recorded" (none), "no rows
/// affected or fetched" (0), "only one row affected or fetched" (1), else "<n> rows affected or fetched".
[[nodiscard]] std::string query_outcome_message(std::optional<std::uint64_t> rows_affected);

/// Whole milliseconds of a duration, the fraction dropped; 0 for a negative duration.
[[nodiscard]] std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed);

} // namespace tarn_core::model

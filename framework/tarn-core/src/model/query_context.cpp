/*
 * Turns a query context into log text. emit_query_log masks the statement, has joined_arguments
 * hide the values of secret columns, and writes one entry: a warning for a cancelled query, an
 * error otherwise.
 */
#include "tarn_core/model/query_context.hpp"

#include <tarn_core/json/value.hpp>
#include <tarn_core/mask.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <string>
#include <string_view>

namespace tarn_core::model {

namespace {
    constexpr std::string_view context_target = "tarn_core::model::context";
} // namespace

std::string QueryContext::floating_text(double value)
{
    if (auto number = json::Number::from_double(value))
        return std::string(number->text());
    // NaN is the only value unequal to itself; once it is ruled out, the sign alone tells the two
    // infinities apart.
    if (value != value)
        return "NaN";
    return value > 0 ? "inf" : "-inf";
}

std::optional<std::string> QueryContext::joined_arguments() const
{
    // No arguments gives no value, which differs from the empty string that a single empty
    // argument gives.
    if (m_arguments.empty())
        return std::nullopt;
    std::string joined;
    for (std::size_t index = 0; index < m_arguments.size(); ++index) {
        if (index > 0)
            joined.append(", ");
        // Arguments and columns are paired by index, so their order must agree. With columns `id,
        // password` and the second one secret, `7, abc` becomes `7, ` and the mask. An argument
        // without a column name is written as it is.
        auto const secret = index < m_argument_columns.size() && !m_argument_columns[index].empty()
            && mask::is_secret_name(m_argument_columns[index], m_secret_columns);
        joined.append(secret ? mask::masked_value : std::string_view(m_arguments[index]));
    }
    return joined;
}

void QueryContext::emit_query_log(std::string_view message) const
{
    auto const level = m_cancelled ? trace::Level::Warn : trace::Level::Error;
    // Leaves before the masking and joining, so a disabled level costs none of that work.
    if (!trace::is_enabled(level))
        return;
    auto const query = mask::loggable_statement(m_query, m_secret_columns);
    auto const arguments = joined_arguments();
    if (m_cancelled) {
        trace::emit(level, context_target,
            { { "cancelled", true }, { "model_name", m_model_name }, { "query_id", m_query_id.to_string() },
                { "query", query }, { "arguments", arguments }, { "message", message } });
        return;
    }
    trace::emit(level, context_target,
        { { "model_name", m_model_name }, { "query_id", m_query_id.to_string() }, { "query", query },
            { "arguments", arguments }, { "message", message } });
}

} // namespace tarn_core::model

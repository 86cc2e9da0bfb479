/*
 * Describes one SQL aggregate over a model column and renders it in two independent ways: expr()
 * gives the function call and default_alias() a name for its result. QueryBuilder::aggregate joins
 * the two as an `alias:expression` entry, using the default alias when the caller names none. The
 * second column matters only to the object aggregate and the distinct flag only to the count.
 */
#include <tarn_orm/query/aggregation.hpp>

#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/unreachable.hpp>

#include <fmt/format.h>

#include <cassert>

namespace tarn_orm::query {

Aggregation::Aggregation(
    Kind kind, std::string_view model_name, std::string_view column, std::string_view second, bool distinct)
    : m_kind(kind)
    , m_model_name(model_name)
    , m_column(column)
    , m_value_column(second)
    , m_distinct(distinct)
{
}

Aggregation Aggregation::count(std::string_view model_name, std::string_view column, bool distinct)
{
    return { Kind::Count, model_name, column, {}, distinct };
}

Aggregation Aggregation::of(Kind kind, std::string_view model_name, std::string_view column)
{
    // Count needs the distinct flag and the object aggregate a second column, neither of which can
    // be passed here.
    assert(kind != Kind::Count && kind != Kind::ObjectAgg && "count and object_agg have their own makers");
    return { kind, model_name, column, {}, false };
}

Aggregation Aggregation::object_agg(
    std::string_view model_name, std::string_view key_column, std::string_view value_column)
{
    return { Kind::ObjectAgg, model_name, key_column, value_column, false };
}

std::string Aggregation::expr() const
{
    // Model and column are joined before quoting: model `User` and column `age` are handed over as
    // the one name `User.age`.
    auto const operand = sql::quote_identifier(m_model_name + "." + m_column);
    switch (m_kind) {
    case Kind::Count:
        return m_distinct ? fmt::format("count(distinct {})", operand) : fmt::format("count({})", operand);
    case Kind::Sum:
        return fmt::format("sum({})", operand);
    case Kind::Avg:
        return fmt::format("avg({})", operand);
    case Kind::Min:
        return fmt::format("min({})", operand);
    case Kind::Max:
        return fmt::format("max({})", operand);
    case Kind::Stddev:
        return fmt::format("stddev({})", operand);
    case Kind::Variance:
        return fmt::format("variance({})", operand);
    case Kind::ArrayAgg:
        return fmt::format("json_group_array({})", operand);
    case Kind::ObjectAgg:
        return fmt::format(
            "json_group_object({}, {})", operand, sql::quote_identifier(m_model_name + "." + m_value_column));
    }
    tarn_core::unreachable();
}

std::string Aggregation::default_alias() const
{
    switch (m_kind) {
    case Kind::Count:
        // The differing suffixes let a plain and a distinct count of `age` stand side by side, as
        // `age_count` and `age_distinct`.
        return m_column + (m_distinct ? "_distinct" : "_count");
    case Kind::Sum:
        return m_column + "_sum";
    case Kind::Avg:
        return m_column + "_avg";
    case Kind::Min:
        return m_column + "_min";
    case Kind::Max:
        return m_column + "_max";
    case Kind::Stddev:
        return m_column + "_stddev";
    case Kind::Variance:
        return m_column + "_variance";
    case Kind::ArrayAgg:
        return m_column + "_arrayagg";
    case Kind::ObjectAgg:
        return m_column + "_" + m_value_column + "_objectagg";
    }
    tarn_core::unreachable();
}

} // namespace tarn_orm::query

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_orm::query {

/// An aggregate over a column (two for `ObjectAgg`) of one model, for the projection of a query.
class Aggregation {
public:
    enum class Kind : std::uint8_t {
        Count,
        Sum,
        Avg,
        Min,
        Max,
        Stddev,
        Variance,
        ArrayAgg,
        ObjectAgg,
    };

    /// count(...), or count(distinct ...) when `distinct` is set.
    static Aggregation count(std::string_view model_name, std::string_view column, bool distinct = false);
    /// One of the single-column kinds other than `Count` and `ObjectAgg`; asserts that `kind` is one.
    static Aggregation of(Kind kind, std::string_view model_name, std::string_view column);
    /// json_group_object(key, value).
    static Aggregation object_agg(
        std::string_view model_name, std::string_view key_column, std::string_view value_column);

    /// The SQL expression over the columns qualified by the model name, e.g. "sum(`task`.`final_points`)".
    [[nodiscard]] std::string expr() const;
    /// The column name and the kind's suffix ("id_count", "id_distinct", "name_status_objectagg").
    [[nodiscard]] std::string default_alias() const;

private:
    Aggregation(
        Kind kind, std::string_view model_name, std::string_view column, std::string_view second, bool distinct);

    Kind m_kind;
    std::string m_model_name;
    std::string m_column;
    std::string m_value_column;
    bool m_distinct;
};

} // namespace tarn_orm::query

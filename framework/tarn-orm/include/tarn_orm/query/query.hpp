#pragma once

#include <tarn_core/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn_orm::query {

/// Where NULLs go in a sort.
enum class Nulls : std::uint8_t {
    First,
    Last,
};

/// One sort key: a field name, its direction and where NULLs go (the database's choice when none).
struct SortEntry {
    std::string field;
    bool descending { false };
    std::optional<Nulls> nulls;

    friend bool operator==(SortEntry const&, SortEntry const&) = default;
};

/// What a read, update or delete of a model selects: the projection, the sort order, the filter map, the page and
/// further settings (`extra`: "table_name" names another table to read). A new query selects everything: no fields,
/// no sort, no filters, offset 0 and limit 0 (no limit).
struct Query {
    std::vector<std::string> fields;
    std::vector<SortEntry> sort_order;
    tarn_core::json::Map filters;
    std::uint64_t offset { 0 };
    std::uint64_t limit { 0 };
    tarn_core::json::Map extra;

    friend bool operator==(Query const&, Query const&) = default;
};

} // namespace tarn_orm::query

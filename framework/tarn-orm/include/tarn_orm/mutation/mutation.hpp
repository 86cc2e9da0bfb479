#pragma once

#include <tarn_core/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::mutation {

/// The changes of an update: the update map (column keys to new values or `$subquery` objects, and the operator
/// entries `$inc`, `$mul`, `$min`, `$max` holding maps of column keys to operands) and the keys that may be written
/// (empty: every key).
struct Mutation {
    std::vector<std::string> fields;
    tarn_core::json::Map updates;

    friend bool operator==(Mutation const&, Mutation const&) = default;
};

/// Collects the changes of one update: plain values and the operands of `$inc`, `$mul`, `$min` and `$max`. Entries
/// replace earlier ones of the same key; calls chain.
class MutationBuilder {
public:
    MutationBuilder& set(std::string_view key, tarn_core::json::Value value);
    MutationBuilder& inc(std::string_view key, tarn_core::json::Value operand);
    MutationBuilder& mul(std::string_view key, tarn_core::json::Value operand);
    MutationBuilder& min(std::string_view key, tarn_core::json::Value operand);
    MutationBuilder& max(std::string_view key, tarn_core::json::Value operand);

    [[nodiscard]] tarn_core::json::Map const& updates() const { return m_updates; }

    /// The mutation: the plain map plus "$inc", "$mul", "$min", "$max" for each operand map that is not empty
    /// (replacing a plain entry of that key); every key may be written.
    [[nodiscard]] Mutation build() &&;

private:
    tarn_core::json::Map m_updates;
    tarn_core::json::Map m_increments;
    tarn_core::json::Map m_multipliers;
    tarn_core::json::Map m_minimums;
    tarn_core::json::Map m_maximums;
};

/// `builder.build()`.
[[nodiscard]] Mutation build_mutation(MutationBuilder builder);

} // namespace tarn_orm::mutation

/*
 * Collects column assignments and the operands of the arithmetic and bound operators in separate
 * maps, then folds them into one update map under `$inc`, `$mul`, `$min` and `$max`. A later call
 * for the same key of the same operator replaces the earlier value. format_updates turns the
 * result into SQL.
 */
#include <tarn_orm/mutation/mutation.hpp>

namespace tarn_orm::mutation {

MutationBuilder& MutationBuilder::set(std::string_view key, tarn_core::json::Value value)
{
    m_updates.insert_or_assign(key, std::move(value));
    return *this;
}

MutationBuilder& MutationBuilder::inc(std::string_view key, tarn_core::json::Value operand)
{
    m_increments.insert_or_assign(key, std::move(operand));
    return *this;
}

MutationBuilder& MutationBuilder::mul(std::string_view key, tarn_core::json::Value operand)
{
    m_multipliers.insert_or_assign(key, std::move(operand));
    return *this;
}

MutationBuilder& MutationBuilder::min(std::string_view key, tarn_core::json::Value operand)
{
    m_minimums.insert_or_assign(key, std::move(operand));
    return *this;
}

MutationBuilder& MutationBuilder::max(std::string_view key, tarn_core::json::Value operand)
{
    m_maximums.insert_or_assign(key, std::move(operand));
    return *this;
}

Mutation MutationBuilder::build() &&
{
    auto updates = std::move(m_updates);
    auto add = [&](std::string_view key, tarn_core::json::Map& operands) {
        // An operator without operands gets no entry; otherwise its map replaces any value that
        // set() stored under the same `$` key.
        if (!operands.empty())
            updates.insert_or_assign(key, std::move(operands));
    };
    add("$inc", m_increments);
    add("$mul", m_multipliers);
    add("$min", m_minimums);
    add("$max", m_maximums);
    return { {}, std::move(updates) };
}

Mutation build_mutation(MutationBuilder builder)
{
    return std::move(builder).build();
}

} // namespace tarn_orm::mutation

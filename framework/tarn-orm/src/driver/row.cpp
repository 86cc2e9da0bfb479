/*
 * Finds a row's value by column name, comparing exactly and taking the first match when columns
 * share a name.
 */
#include <tarn_orm/driver/row.hpp>

namespace tarn_orm::driver {

std::optional<std::size_t> Row::find(std::string_view name) const
{
    auto const& columns = *m_block->columns;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (columns[index].name == name)
            return index;
    }
    return std::nullopt;
}

SqlValue const* Row::value_of(std::string_view name) const
{
    auto const index = find(name);
    // Null means no such column; an SQL NULL still yields a pointer.
    if (!index)
        return nullptr;
    return &value(*index);
}

} // namespace tarn_orm::driver

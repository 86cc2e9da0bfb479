/*
 * Moves each `<column>_translated` value in a record to the key given by the column's
 * `translate_as`, replacing a value already there.
 */
#include <tarn_orm/schema/translate_fields.hpp>

#include <string>

namespace tarn_orm::schema {

void translate_fields(Model const& model, tarn_core::json::Map& data)
{
    for (auto const& column : model.columns()) {
        auto const* target = column.extra.find("translate_as");
        if (target == nullptr || !target->is_string())
            continue;
        auto const key = column.name + "_translated";
        auto* translated = data.find(key);
        if (translated == nullptr)
            continue;
        // Moved out first, because the erase destroys the entry `translated` points to.
        auto value = std::move(*translated);
        data.erase(key);
        data.insert_or_assign(target->as_string(), std::move(value));
    }
}

} // namespace tarn_orm::schema

/*
 * Fits submitted statistics to the ranges of the user row's columns and adds them to an update.
 * set_user_counters walks the generated columns, looks each one up in the submitted map and passes
 * the value through fit_user_counter. Integers are read exactly where possible, and a double is
 * the fallback for fractions, exponents and oversized numbers.
 */
#include "counters.hpp"

#include <vela_engine/model/user.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace vela_engine::service::counters {

namespace {

    // A column that is not found counts as 64-bit.
    bool is_32_bit_counter(std::string_view column)
    {
        auto const* found = model::user::User::fields().find(column);
        return found != nullptr && found->type_name == "u32";
    }

    std::optional<double> number_of(tarn_core::json::Value const& value)
    {
        if (!value.is_number())
            return std::nullopt;
        auto const text = value.as_number().text();
        std::string const copy(text); // strtod needs a terminated text
        char* end = nullptr;
        double const number = std::strtod(copy.c_str(), &end);
        if (end == copy.c_str())
            return std::nullopt;
        return number;
    }

    // An integer number text read exactly, when it is one and fits 64 signed bits.
    std::optional<std::int64_t> exact_integer(tarn_core::json::Value const& value)
    {
        // Requires the whole text to be consumed, so "3.5" and "1e3" are refused here and go
        // through the double instead.
        auto const text = value.as_number().text();
        std::int64_t integer = 0;
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return integer;
    }

} // namespace

std::optional<tarn_core::json::Value> fit_user_counter(std::string_view column, tarn_core::json::Value const& value)
{
    if (column == "total_execution_time") {
        auto const number = number_of(value);
        if (!number)
            return std::nullopt;
        // A text such as "1e999" overflows strtod to infinity and so ends up as null.
        if (!std::isfinite(*number))
            return tarn_core::json::Value(nullptr);
        auto const largest = static_cast<double>(std::numeric_limits<float>::max());
        return tarn_core::json::Value(std::clamp(*number, 0.0, largest));
    }
    if (!value.is_number())
        return std::nullopt;
    std::int64_t const largest = is_32_bit_counter(column) ? std::numeric_limits<std::int32_t>::max()
                                                           : std::numeric_limits<std::int64_t>::max();
    // Tried first because a double has 53 bits of precision: 9007199254740993 would come back as
    // 9007199254740992.
    if (auto const integer = exact_integer(value))
        return tarn_core::json::Value(std::clamp<std::int64_t>(*integer, 0, largest));
    auto const number = number_of(value);
    if (!number || std::isnan(*number) || *number <= 0)
        return tarn_core::json::Value(0);
    // For 64-bit columns largest rounds up to 2^63 as a double, so >= catches every value the cast
    // below could not hold. Below that the cast drops the fraction: 2.9 gives 2.
    if (*number >= static_cast<double>(largest))
        return tarn_core::json::Value(largest);
    return tarn_core::json::Value(static_cast<std::int64_t>(*number));
}

std::vector<std::string_view> const& user_counter_columns()
{
    static auto const columns = model::user::User::fields().names_with("generated");
    return columns;
}

void set_user_counters(tarn_orm::mutation::MutationBuilder& builder, tarn_core::json::Map const& values)
{
    for (auto const column : user_counter_columns()) {
        auto const* value = values.find(column);
        if (value == nullptr)
            continue;
        // A value that is not a number leaves its column out of the update without failing the
        // others.
        if (auto fitted = fit_user_counter(column, *value))
            builder.set(column, std::move(*fitted));
    }
}

} // namespace vela_engine::service::counters

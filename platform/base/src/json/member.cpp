/*
 * Looks up one key in a JSON value and folds a mismatch into an ordinary result: a value that is
 * not a map, an absent key or a member of another kind gives null, an empty string or the caller's
 * fallback.
 */
#include <platform/base/json/member.hpp>

namespace platform::base::json {

Value const* member(Value const& value, std::string_view key)
{
    if (!value.is_map())
        return nullptr;
    return value.as_map().find(key);
}

std::string const& string_member(Value const& value, std::string_view key)
{
    // A static string, so the returned reference outlives the call when nothing was found.
    static std::string const empty;
    auto const* found = member(value, key);
    return found && found->is_string() ? found->as_string() : empty;
}

double number_member(Value const& value, std::string_view key, double fallback)
{
    auto const* found = member(value, key);
    return found && found->is_number() ? found->as_number().to_double() : fallback;
}

bool bool_member(Value const& value, std::string_view key, bool fallback)
{
    auto const* found = member(value, key);
    return found && found->is_bool() ? found->as_bool() : fallback;
}

} // namespace platform::base::json

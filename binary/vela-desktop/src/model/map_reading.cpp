#include "map_reading.hpp"

#include <fmt/format.h>
#include <limits>
#include <tarn_core/extension/json_value.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model {

using tarn_core::extension::JsonObjectExt;

void MapReader::reject(std::string_view key, std::string_view error)
{
    auto const value_text = JsonObjectExt::parse_string(m_map, key).value_or("");
    m_validation.record(key, fmt::format("{}: `{}`", error, value_text));
}

void MapReader::read_uuid(std::string_view key, tarn_core::uuid::Uuid& field)
{
    auto parsed = JsonObjectExt::parse_uuid(m_map, key);
    if (!parsed)
        return;
    if (parsed->is_error()) {
        reject(key, parsed->error().message());
        return;
    }
    field = parsed->value();
}

void MapReader::read_text(std::string_view key, std::string& field)
{
    if (auto text = JsonObjectExt::parse_string(m_map, key))
        field = std::move(*text);
}

void MapReader::read_u64(std::string_view key, std::uint64_t& field)
{
    auto parsed = JsonObjectExt::parse_u64(m_map, key);
    if (!parsed)
        return;
    if (parsed->is_error()) {
        reject(key, parsed->error().message());
        return;
    }
    field = parsed->value();
}

void MapReader::read_u32(std::string_view key, std::uint32_t& field)
{
    auto parsed = JsonObjectExt::parse_u64(m_map, key);
    if (!parsed)
        return;
    if (parsed->is_error()) {
        reject(key, parsed->error().message());
        return;
    }
    if (parsed->value() <= std::numeric_limits<std::uint32_t>::max()) {
        field = static_cast<std::uint32_t>(parsed->value());
        return;
    }
    // A JSON number beyond the range counts as absent; a text beyond it is a failed reading.
    auto const* value = m_map.find(key);
    if (value && value->is_string())
        reject(key, "number too large to fit in target type");
}

void MapReader::read_f32(std::string_view key, float& field)
{
    auto parsed = JsonObjectExt::parse_f32(m_map, key);
    if (!parsed)
        return;
    if (parsed->is_error()) {
        reject(key, parsed->error().message());
        return;
    }
    field = parsed->value();
}

void MapReader::read_date(std::string_view key, tarn_core::datetime::Date& field)
{
    auto const* value = m_map.find(key);
    if (value == nullptr || !value->is_string())
        return;
    auto parsed = parse_date(value->as_string());
    if (parsed.is_error()) {
        reject(key, parsed.error().message());
        return;
    }
    field = parsed.value();
}

void MapReader::read_extra(tarn_core::json::Map& field)
{
    auto const* value = m_map.find("extra");
    if (value == nullptr || !value->is_map() || value->as_map().empty())
        return;
    field = value->as_map();
}

} // namespace vela_engine::model

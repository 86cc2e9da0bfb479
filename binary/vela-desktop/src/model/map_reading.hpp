#pragma once

// The map reader shared by the project, task and rating models: each call reads one key of a submitted map into one
// field. An absent key (as the accessor of `tarn_core::extension::JsonObjectExt` defines it) leaves the field alone; a
// rejected value records one entry "<error>: `<value text>`" under the key and leaves the field alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <tarn_core/datetime/date.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/uuid.hpp>
#include <tarn_core/validation/validation.hpp>

namespace vela_engine::model {

class MapReader {
public:
    /// Keys are static texts: the validation keeps them as its entries' fields.
    MapReader(tarn_core::json::Map const& map, tarn_core::validation::Validation& validation)
        : m_map(map)
        , m_validation(validation)
    {
    }

    void read_uuid(std::string_view key, tarn_core::uuid::Uuid& field);
    void read_text(std::string_view key, std::string& field);
    void read_u32(std::string_view key, std::uint32_t& field);
    void read_u64(std::string_view key, std::uint64_t& field);
    void read_f32(std::string_view key, float& field);
    /// Only a JSON text is read, untrimmed; any other value is absent.
    void read_date(std::string_view key, tarn_core::datetime::Date& field);
    /// An object with at least one entry replaces `field` whole; anything else leaves it.
    void read_extra(tarn_core::json::Map& field);

private:
    void reject(std::string_view key, std::string_view error);

    tarn_core::json::Map const& m_map;
    tarn_core::validation::Validation& m_validation;
};

/// The validation of a submitted map: an empty map records ("data", "should be nonempty") and reads nothing, any
/// other map is handed to `read_fields` as a `MapReader`.
template<typename ReadFields>
tarn_core::validation::Validation read_submitted_map(tarn_core::json::Map const& map, ReadFields&& read_fields)
{
    tarn_core::validation::Validation validation;
    if (map.empty()) {
        validation.record("data", "should be nonempty");
        return validation;
    }
    MapReader reader(map, validation);
    read_fields(reader);
    return validation;
}

} // namespace vela_engine::model

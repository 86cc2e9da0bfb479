#pragma once

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::extension {

/// Forgiving readers of a JSON value: a number may come as a numeric text, a list as a comma-separated text. "None"
/// means absent or of another shape; a numeric text that does not read gives its parse failure inside the result.
struct JsonValueExt {
    /// A number that is a non-negative integer fitting 64 bits, or a string read as an unsigned decimal integer
    /// (optional "+", digits only) with its failure ("invalid digit found in string" ...).
    static std::optional<Result<std::uint64_t>> parse_u64(json::Value const& value);

    /// A number read as a 64-bit float (none beyond its range), or a string read as one ("invalid float literal").
    static std::optional<Result<double>> parse_f64(json::Value const& value);

    /// The text of a value: a string trimmed of Unicode white space (none when nothing is left), a number's JSON
    /// text, or the compact JSON text of anything else ("null", "true", arrays, maps).
    static std::optional<std::string> parse_string(json::Value const& value);

    /// A string split at commas outside brackets, each piece trimmed, empty pieces kept; or the string elements of
    /// an array, trimmed. None when there is no piece or no string element.
    static std::optional<std::vector<std::string>> parse_str_array(json::Value const& value);

    /// A string split at commas outside brackets, empty pieces dropped, the others kept as written; or the
    /// non-null elements of an array read with `parse_string`, those giving none dropped. None when nothing is left.
    static std::optional<std::vector<std::string>> parse_array(json::Value const& value);
};

/// The readers of `JsonValueExt` applied to the value under a key (compared byte for byte) of a map; none when the
/// key is absent.
struct JsonObjectExt {
    static std::optional<Result<std::uint64_t>> parse_u64(json::Map const& map, std::string_view key);

    /// A number read as a 64-bit float and rounded to the nearest 32-bit float (none beyond the 64-bit range), or a
    /// string read as a 32-bit float with its failure.
    static std::optional<Result<float>> parse_f32(json::Map const& map, std::string_view key);

    static std::optional<std::string> parse_string(json::Map const& map, std::string_view key);
    static std::optional<std::vector<std::string>> parse_str_array(json::Map const& map, std::string_view key);

    /// A string with every leading "urn:uuid:" removed, read as a UUID in a standard text form; none for an empty
    /// or all-zero text ("0" and "-" only), otherwise the UUID or its failure ("invalid UUID `<text>`").
    static std::optional<Result<uuid::Uuid>> parse_uuid(json::Map const& map, std::string_view key);
};

} // namespace tarn_core::extension

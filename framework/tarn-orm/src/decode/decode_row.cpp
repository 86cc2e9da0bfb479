/*
 * Turns a database row into a JSON map, and reads single columns by name as a UUID, a list of
 * strings or a map. For a whole row, the declared column type picks the kind, the value's storage
 * class stands in when that type decides nothing, and `decode_value` converts the value by its
 * kind. NULL and empty values are left out of the map, so a reader of it cannot tell them from a
 * column that was not selected. The single-column readers give an empty result for a missing
 * column or NULL, and log and return an error for content they cannot read.
 */
#include <tarn_orm/decode/decode_row.hpp>

#include <tarn_core/extension/json_value.hpp>
#include <tarn_core/json/parse.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace tarn_orm::decode {

namespace {

    using tarn_core::json::Array;
    using tarn_core::json::Map;
    using tarn_core::json::Value;

    constexpr std::string_view decode_target = "tarn_orm::decode";

    // Lets `column_kind` match declared types in any case; bytes outside A to Z stay as they are.
    std::string lower_ascii(std::string_view text)
    {
        std::string lowered(text);
        for (auto& character : lowered) {
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
        }
        return lowered;
    }

    std::string_view storage_kind(driver::StorageClass storage)
    {
        switch (storage) {
        case driver::StorageClass::Null:
            return "NULL";
        case driver::StorageClass::Integer:
            return "INTEGER";
        case driver::StorageClass::Real:
            return "REAL";
        case driver::StorageClass::Text:
            return "TEXT";
        case driver::StorageClass::Blob:
            return "BLOB";
        }
        return "NULL";
    }

    // A cheap test of the first and last character, so the parser must still decide. Bare JSON
    // such as 42 or true does not match and stays a text.
    bool looks_like_json(std::string_view text)
    {
        return !text.empty()
            && ((text.front() == '{' && text.back() == '}') || (text.front() == '[' && text.back() == ']'));
    }

    // Zero and false do not count as empty, so `decode_row` keeps them.
    bool is_empty_value(Value const& value)
    {
        return value.is_null() || (value.is_string() && value.as_string().empty())
            || (value.is_array() && value.as_array().empty()) || (value.is_map() && value.as_map().empty());
    }

    Value bytes_value(std::vector<std::byte> const& bytes)
    {
        std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        // Brackets are tested before the size, so a 16-byte JSON text is parsed and not taken for
        // a UUID. Bracketed bytes that fail to parse become a list of numbers, as do other sizes:
        // 01 02 FF gives [1, 2, 255].
        if (looks_like_json(text)) {
            if (auto parsed = tarn_core::json::parse(text); !parsed.is_error())
                return parsed.release_value();
        } else if (bytes.size() == 16) {
            tarn_core::uuid::Uuid::Bytes id {};
            std::memcpy(id.data(), bytes.data(), id.size());
            return tarn_core::uuid::Uuid(id).to_string();
        }
        Array numbers;
        numbers.reserve(bytes.size());
        for (auto const byte : bytes)
            numbers.emplace_back(static_cast<unsigned>(byte));
        return numbers;
    }

    // The log line names just the field; the detail travels inside the returned error.
    tarn_core::error::Error reading_error(std::string_view name, ColumnError error)
    {
        TARN_ERROR(decode_target, { "message", fmt::format("fail to decode the `{}` field", name) });
        return tarn_core::error::Error::from_error(std::move(error));
    }

    tarn_core::Result<Value> decode_value(std::string_view name, std::string_view kind, driver::SqlValue const& value)
    {
        // Logs a `ColumnError` and turns it into the general error type, so that `TARN_TRY` can
        // pass it out of `decode_value`.
        auto read = [&](auto reading) -> tarn_core::Result<decltype(reading.release_value())> {
            if (reading.is_error())
                return reading_error(name, reading.release_error());
            return reading.release_value();
        };
        if (kind == "BOOLEAN")
            return Value(value.as_integer() != 0);
        if (kind == "INTEGER")
            return Value(value.as_integer());
        if (kind == "REAL")
            return Value(value.as_real());
        if (kind == "TEXT") {
            auto text = TARN_TRY(read(read_text(value, name)));
            if (!looks_like_json(text))
                return Value(std::move(text));
            auto parsed = tarn_core::json::parse(text);
            if (!parsed.is_error())
                return parsed.release_value();
            // A text such as "[urgent]" is a text that happens to be bracketed, not a broken row.
            TARN_DEBUG(decode_target,
                { "message", fmt::format("read the `{}` field as text: {}", name, parsed.error().message()) });
            return Value(std::move(text));
        }
        // Dates and times are read and written again, which checks them and gives them one form:
        // "2024-3-7" becomes "2024-03-07", and "12:30" in a TIME column becomes "12:30:00".
        if (kind == "DATE")
            return Value(format_date(TARN_TRY(read(read_date(value, name)))));
        if (kind == "TIME")
            return Value(format_time(TARN_TRY(read(read_time(value, name)))));
        if (kind == "DATETIME")
            return Value(TARN_TRY(read(read_datetime(value, name))).to_string());
        if (kind == "BLOB")
            return bytes_value(value.as_bytes());
        return Value(TARN_TRY(read(read_text(value, name))));
    }

    // The JSON document in a column, read as `decode_row` reads a failed value; none for NULL.
    tarn_core::Result<std::optional<Value>> json_column(driver::SqlValue const& value, std::string_view field)
    {
        if (value.is_null())
            return std::optional<Value>();
        auto text = read_text(value, field);
        if (text.is_error())
            return reading_error(field, text.release_error());
        if (text.value().empty())
            return std::optional<Value>();
        // Unlike in `decode_value`, a text that does not parse is an error here, because the
        // caller wants a document and not a text.
        auto parsed = tarn_core::json::parse(text.value());
        if (parsed.is_error())
            return reading_error(field, ColumnError::decode(std::string(field), std::string(parsed.error().message())));
        return std::optional<Value>(parsed.release_value());
    }

} // namespace

// "NULL" as a result means that the declared type decides nothing, not that the value is NULL;
// `decode_row` then asks `storage_kind`.
std::string_view column_kind(std::optional<std::string> const& declared_type)
{
    if (!declared_type)
        return "NULL";
    auto const type = lower_ascii(*declared_type);
    if (type == "int4" || type == "int8")
        return "INTEGER";
    if (type == "bool" || type == "boolean")
        return "BOOLEAN";
    if (type == "date")
        return "DATE";
    if (type == "time")
        return "TIME";
    if (type == "datetime" || type == "timestamp")
        return "DATETIME";
    auto contains = [&](std::string_view part) { return type.find(part) != std::string::npos; };
    // The order of these tests matters: "charint" holds both "char" and "int" and is INTEGER.
    // "tinyint(1)" is INTEGER too, not BOOLEAN, while "numeric" matches nothing.
    if (contains("int"))
        return "INTEGER";
    if (contains("char") || contains("clob") || contains("text"))
        return "TEXT";
    if (contains("blob"))
        return "BLOB";
    if (contains("real") || contains("floa") || contains("doub"))
        return "REAL";
    return "NULL";
}

tarn_core::Result<Map> decode_row(driver::Row const& row)
{
    Map::Entries entries;
    entries.reserve(row.size());
    for (std::size_t index = 0; index < row.size(); ++index) {
        auto const& value = row.value(index);
        if (value.is_null())
            continue;
        auto const& column = row.column(index);
        auto kind = column_kind(column.declared_type);
        if (kind == "NULL")
            kind = storage_kind(value.storage_class());
        // The first column that fails ends the whole row with its error; no partial map is
        // returned.
        auto decoded = TARN_TRY(decode_value(column.name, kind, value));
        // Skipped before the search for an earlier entry, so an empty value does not displace one:
        // `id` = 1 followed by an empty `id` keeps 1.
        if (is_empty_value(decoded))
            continue;
        // Of two columns with one name the later one stays: drop the earlier entry.
        auto const earlier
            = std::find_if(entries.begin(), entries.end(), [&](auto const& entry) { return entry.key == column.name; });
        if (earlier != entries.end())
            entries.erase(earlier);
        entries.push_back({ column.name, std::move(decoded) });
    }
    return Map(std::move(entries));
}

tarn_core::Result<tarn_core::uuid::Uuid> decode_uuid_column(driver::Row const& row, std::string_view field)
{
    auto const* value = row.value_of(field);
    // A missing column and NULL both give the default UUID, so the caller cannot tell the two
    // apart.
    if (value == nullptr || value->is_null())
        return tarn_core::uuid::Uuid();
    auto text = read_text(*value, field);
    if (text.is_error())
        return reading_error(field, text.release_error());
    // A view into `text`, which must stay alive until the parse; dropping the 9 characters of the
    // prefix moves the view and copies nothing.
    std::string_view id = text.value();
    if (id.starts_with("urn:uuid:"))
        id.remove_prefix(9);
    auto parsed = tarn_core::uuid::Uuid::parse(id);
    if (parsed.is_error()) {
        auto message = fmt::format("fail to decode the `{}` field: {}", field, parsed.error().message());
        TARN_WARN(decode_target, { "message", message });
        return tarn_core::error::Error(std::move(message));
    }
    return parsed.release_value();
}

tarn_core::Result<std::vector<std::string>> decode_string_list_column(driver::Row const& row, std::string_view field)
{
    auto const* value = row.value_of(field);
    if (value == nullptr)
        return std::vector<std::string>();
    auto json = TARN_TRY(json_column(*value, field));
    if (!json)
        return std::vector<std::string>();
    // Valid JSON from which `parse_array` gets no list counts as an empty list; broken JSON has
    // already returned an error above.
    return tarn_core::extension::JsonValueExt::parse_array(*json).value_or(std::vector<std::string>());
}

tarn_core::Result<Map> decode_map_column(driver::Row const& row, std::string_view field)
{
    auto const* value = row.value_of(field);
    if (value == nullptr)
        return Map();
    auto json = TARN_TRY(json_column(*value, field));
    // Valid JSON of another type, such as an array, gives an empty map and no error.
    if (!json || !json->is_map())
        return Map();
    return std::move(json->as_map());
}

// Writes the column error's text into the new message, so the detail shows in the log line as
// well, where `reading_error` logs the field name alone and wraps the error itself.
tarn_core::error::Error column_decode_error(std::string_view field, ColumnError error)
{
    auto message = fmt::format("fail to decode the `{}` field: {}", field, error.message());
    TARN_WARN(decode_target, { "message", message });
    return tarn_core::error::Error(std::move(message));
}

} // namespace tarn_orm::decode

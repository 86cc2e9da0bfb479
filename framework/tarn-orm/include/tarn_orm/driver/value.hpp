#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_orm::driver {

/// SQLite's storage classes.
enum class StorageClass : std::uint8_t {
    Null,
    Integer,
    Real,
    Text,
    Blob,
};

/// The bytes of a BLOB value.
struct Blob {
    std::vector<std::byte> bytes;
    friend bool operator==(Blob const&, Blob const&) = default;
};

/// One value read from a result row, owned, in the storage class SQLite gave it.
class SqlValue {
public:
    /// NULL.
    SqlValue() = default;
    explicit SqlValue(std::int64_t value)
        : m_storage(value)
    {
    }
    explicit SqlValue(double value)
        : m_storage(value)
    {
    }
    explicit SqlValue(std::string text)
        : m_storage(std::move(text))
    {
    }
    explicit SqlValue(Blob blob)
        : m_storage(std::move(blob))
    {
    }
    /// A copy of `text`, made in place.
    SqlValue(std::in_place_type_t<std::string>, std::string_view text)
        : m_storage(std::in_place_type<std::string>, text)
    {
    }

    [[nodiscard]] StorageClass storage_class() const { return static_cast<StorageClass>(m_storage.index()); }
    [[nodiscard]] bool is_null() const { return storage_class() == StorageClass::Null; }

    /// The value as a 64-bit integer, converted as SQLite converts: NULL gives 0, a real is truncated, a text gives
    /// its leading number (0 when there is none), a blob is read as text.
    [[nodiscard]] std::int64_t as_integer() const;
    /// The value as a 64-bit float, converted as SQLite converts (NULL gives 0, a text its leading number).
    [[nodiscard]] double as_real() const;
    /// The value as text: NULL gives the empty text, numbers their decimal text, a blob its bytes.
    [[nodiscard]] std::string as_text() const;
    /// The text of a TEXT value without a copy; empty for every other storage class.
    [[nodiscard]] std::string_view text_view() const;
    /// The bytes of the value: a blob's bytes, or the bytes of `as_text()`.
    [[nodiscard]] std::vector<std::byte> as_bytes() const;

    friend bool operator==(SqlValue const&, SqlValue const&) = default;

private:
    // The order of the alternatives is the order of `StorageClass`.
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> m_storage;
};

} // namespace tarn_orm::driver

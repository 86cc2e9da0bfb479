/*
 * Converts a stored SQLite value into the integer, real, text or byte form a caller asks for,
 * whatever its storage class. The numeric conversions pass text and blobs to helpers that read a
 * leading number, so they report no error: text without a number gives 0. NULL gives 0 or an empty
 * result. text_view() differs in that it converts nothing and shows only stored text.
 */
#include <tarn_orm/driver/value.hpp>

#include <tarn_core/unreachable.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarn_orm::driver {

namespace {

    bool is_space(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f'
            || character == '\v';
    }

    std::string_view trim_leading_space(std::string_view text)
    {
        std::size_t start = 0;
        while (start < text.size() && is_space(text[start]))
            ++start;
        return text.substr(start);
    }

    // The leading number of a text, read like SQLite reads text in a numeric context: blanks, then the longest prefix
    // that is a number; 0 when there is none.
    double leading_real(std::string_view text)
    {
        text = trim_leading_space(text);
        // strtod needs a terminated string, which a view does not promise, so at most 64
        // characters are copied; "12.5kg" gives 12.5.
        std::string const prefix(text.substr(0, 64 < text.size() ? 64 : text.size()));
        char* end = nullptr;
        double const value = std::strtod(prefix.c_str(), &end);
        if (end == prefix.c_str())
            return 0.0;
        return value;
    }

    // Reads an optional sign and then digits only, so "12.9" gives 12 and "-42abc" gives -42.
    // Numbers outside the 64-bit range become its nearest end.
    std::int64_t leading_integer(std::string_view text)
    {
        text = trim_leading_space(text);
        std::size_t position = 0;
        bool negative = false;
        if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
            negative = text[position] == '-';
            ++position;
        }
        std::int64_t value = 0;
        bool saturated = false;
        for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
            int const digit = text[position] - '0';
            // Tests before multiplying, because signed overflow is undefined. With
            // 922337203685477580 read so far, a digit 7 still fits and an 8 saturates; after a
            // minus sign that yields the minimum, the right value for -9223372036854775808.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                saturated = true;
                break;
            }
            value = value * 10 + digit;
        }
        if (saturated)
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        return negative ? -value : value;
    }

    std::int64_t real_to_integer(double value)
    {
        // NaN would pass both range tests below, and casting it to an integer is undefined.
        if (std::isnan(value))
            return 0;
        if (value <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
            return std::numeric_limits<std::int64_t>::min();
        // The maximum rounds up to 2^63 as a double, which no longer fits, hence >=. Values in
        // range lose their fraction, so -2.7 becomes -2.
        if (value >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(value);
    }

    std::string real_text(double value)
    {
        // SQLite writes reals with 15 significant digits and keeps a ".0" on whole numbers.
        char buffer[64];
        auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
        if (error != std::errc())
            return {};
        std::string text(buffer, end);
        // 3.0 is printed as "3" and becomes "3.0"; "1e+20", "inf" and "nan" each contain a listed
        // character and stay as they are.
        if (text.find_first_of(".eEn") == std::string::npos)
            text.append(".0");
        return text;
    }

    // Views the blob's bytes in place, so the result is valid only while the blob is.
    std::string_view blob_text(Blob const& blob)
    {
        return { reinterpret_cast<char const*>(blob.bytes.data()), blob.bytes.size() };
    }

} // namespace

std::int64_t SqlValue::as_integer() const
{
    switch (storage_class()) {
    case StorageClass::Null:
        return 0;
    case StorageClass::Integer:
        return std::get<std::int64_t>(m_storage);
    case StorageClass::Real:
        return real_to_integer(std::get<double>(m_storage));
    case StorageClass::Text:
        return leading_integer(std::get<std::string>(m_storage));
    case StorageClass::Blob:
        return leading_integer(blob_text(std::get<Blob>(m_storage)));
    }
    tarn_core::unreachable();
}

double SqlValue::as_real() const
{
    switch (storage_class()) {
    case StorageClass::Null:
        return 0.0;
    case StorageClass::Integer:
        return static_cast<double>(std::get<std::int64_t>(m_storage));
    case StorageClass::Real:
        return std::get<double>(m_storage);
    case StorageClass::Text:
        return leading_real(std::get<std::string>(m_storage));
    case StorageClass::Blob:
        return leading_real(blob_text(std::get<Blob>(m_storage)));
    }
    tarn_core::unreachable();
}

std::string SqlValue::as_text() const
{
    switch (storage_class()) {
    case StorageClass::Null:
        return {};
    case StorageClass::Integer:
        return std::to_string(std::get<std::int64_t>(m_storage));
    case StorageClass::Real:
        return real_text(std::get<double>(m_storage));
    case StorageClass::Text:
        return std::get<std::string>(m_storage);
    case StorageClass::Blob:
        return std::string(blob_text(std::get<Blob>(m_storage)));
    }
    tarn_core::unreachable();
}

// The view points into this value and must not outlive it or a change to it.
std::string_view SqlValue::text_view() const
{
    if (auto const* text = std::get_if<std::string>(&m_storage))
        return *text;
    return {};
}

std::vector<std::byte> SqlValue::as_bytes() const
{
    if (auto const* blob = std::get_if<Blob>(&m_storage))
        return blob->bytes;
    // Other classes go through their text form: the integer 42 becomes the two characters of "42",
    // not its binary representation.
    auto const text = as_text();
    std::vector<std::byte> bytes(text.size());
    for (std::size_t index = 0; index < text.size(); ++index)
        bytes[index] = static_cast<std::byte>(text[index]);
    return bytes;
}

} // namespace tarn_orm::driver

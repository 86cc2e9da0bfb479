/*
 * Builds URL query strings: each name and value is percent-encoded on its own before "=" and "&"
 * are added, so those characters inside a value cannot split it.
 */
#include "schema/query_string.hpp"

namespace vela_notebook::schema {

namespace {

    bool is_unreserved(unsigned char byte)
    {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
            return true;
        return std::string_view("!()*-._~").find(static_cast<char>(byte)) != std::string_view::npos;
    }

} // namespace

std::string percent_encode_component(std::string_view text)
{
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char const character : text) {
        // A plain `char` may be negative, and shifting it would give an index outside the digit
        // table. As unsigned, 0xC3 splits into 12 and 3 and gives "%C3".
        auto const byte = static_cast<unsigned char>(character);
        if (is_unreserved(byte)) {
            encoded.push_back(character);
            continue;
        }
        encoded.push_back('%');
        encoded.push_back(hex_digits[byte >> 4]);
        encoded.push_back(hex_digits[byte & 0x0F]);
    }
    return encoded;
}

void append_query_parameter(std::string& query, std::string_view name, std::string_view value)
{
    if (!query.empty())
        query.push_back('&');
    query += percent_encode_component(name);
    query.push_back('=');
    query += percent_encode_component(value);
}

} // namespace vela_notebook::schema

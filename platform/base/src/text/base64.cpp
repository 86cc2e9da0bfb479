/*
 * Converts between bytes and base64 text with `=` padding. Encoding packs three bytes into four
 * symbols and pads a shorter tail. Decoding is strict: it refuses foreign symbols, a length that
 * is not a multiple of four and leftover bits that are not zero, so the accepted texts are those
 * the encoder produces.
 */
#include <platform/base/text/base64.hpp>

#include <array>

namespace platform::base::text {

namespace {

    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Derived from the alphabet at compile time, so the two directions cannot disagree; -1 marks
    // bytes outside it.
    constexpr std::array<std::int8_t, 256> decode_table = [] {
        std::array<std::int8_t, 256> table {};
        table.fill(-1);
        for (std::size_t index = 0; index < alphabet.size(); ++index)
            table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
        return table;
    }();

} // namespace

std::string base64_encode(std::span<std::uint8_t const> bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // Joins 24 bits and cuts them into four indices of 6: the bytes 4D 61 6E give 19, 22, 5
        // and 46, which is `TWFu`.
        std::uint32_t const group
            = (std::uint32_t { bytes[index] } << 16) | (std::uint32_t { bytes[index + 1] } << 8) | bytes[index + 2];
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back(alphabet[group & 63]);
    }
    std::size_t const rest = bytes.size() - index;
    // One leftover byte fills two symbols, the second with four zero bits at its end: 4D becomes
    // `TQ==`.
    if (rest == 1) {
        std::uint32_t const group = std::uint32_t { bytes[index] } << 16;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.append("==");
    } else if (rest == 2) {
        std::uint32_t const group = (std::uint32_t { bytes[index] } << 16) | (std::uint32_t { bytes[index + 1] } << 8);
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

std::string base64_encode(std::string_view bytes)
{
    return base64_encode(
        std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    std::size_t padding = 0;
    // At most two `=` count as padding; a third stays among the symbols and is refused there.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string_view const symbols = text.substr(0, text.size() - padding);
    // All symbols are checked before any is decoded, since the loop below would otherwise shift a
    // -1 into the group.
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        if (decode_table[static_cast<unsigned char>(symbols[index])] < 0)
            return Error { "invalid base64 symbol at offset " + std::to_string(index) };
    }
    if (text.size() % 4 != 0)
        return Error { "invalid base64 length" };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    // The number of bits not yet written out. For `TQ==` the second symbol brings it to 12; one
    // byte, 4D, leaves and 4 zero bits remain. `TR==` would leave 0001 and is refused below.
    std::size_t bits = 0;
    for (char const symbol : symbols) {
        // Bits already written are not cleared; they drift out at the top, and the mask on output
        // ignores them.
        group = (group << 6) | static_cast<std::uint32_t>(decode_table[static_cast<unsigned char>(symbol)]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
        }
    }
    // Canonical form: the bits left over after the last whole byte are zero.
    if (bits > 0 && (group & ((1u << bits) - 1)) != 0)
        return Error { "invalid base64 padding" };
    return bytes;
}

} // namespace platform::base::text

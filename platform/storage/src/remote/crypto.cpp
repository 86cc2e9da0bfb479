/*
 * Computes OpenSSL digests and HMACs as raw byte strings, and turns bytes into hexadecimal or
 * percent-encoded text. The public digest and HMAC functions only pick an algorithm and hand over
 * to two shared helpers. A failing OpenSSL call gives an empty string, not an error.
 */
#include "remote/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace platform::storage::remote {

namespace {

    std::string digest(EVP_MD const* algorithm, std::string_view data)
    {
        // Large enough for the biggest digest OpenSSL has; length then says how many bytes count,
        // such as 32 for SHA-256.
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes {};
        unsigned length = 0;
        if (!EVP_Digest(data.data(), data.size(), bytes.data(), &length, algorithm, nullptr))
            return {};
        return std::string(reinterpret_cast<char const*>(bytes.data()), length);
    }

    std::string hmac(EVP_MD const* algorithm, std::string_view key, std::string_view data)
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes {};
        unsigned length = 0;
        // HMAC takes the key length as an int, hence the cast. The data may hold NUL bytes, since
        // its size is passed along.
        if (!HMAC(algorithm, key.data(), static_cast<int>(key.size()),
                reinterpret_cast<unsigned char const*>(data.data()), data.size(), bytes.data(), &length))
            return {};
        return std::string(reinterpret_cast<char const*>(bytes.data()), length);
    }

} // namespace

std::string sha256(std::string_view data)
{
    return digest(EVP_sha256(), data);
}

std::string sha1(std::string_view data)
{
    return digest(EVP_sha1(), data);
}

std::string md5(std::string_view data)
{
    return digest(EVP_md5(), data);
}

std::string hmac_sha256(std::string_view key, std::string_view data)
{
    return hmac(EVP_sha256(), key, data);
}

std::string hmac_sha1(std::string_view key, std::string_view data)
{
    return hmac(EVP_sha1(), key, data);
}

std::string to_hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // A plain char may be negative, and shifting it would index outside the table. Byte 0xAB
        // gives "ab".
        auto const value = static_cast<unsigned char>(byte);
        hex.push_back(digits[value >> 4]);
        hex.push_back(digits[value & 0x0F]);
    }
    return hex;
}

std::string uri_encode(std::string_view text, bool keep_slash)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9", and a space "%20", not "+".
        auto const byte = static_cast<unsigned char>(c);
        bool const plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '_' || byte == '.' || byte == '~' || (keep_slash && byte == '/');
        if (plain) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

} // namespace platform::storage::remote

#include "remote/crypto.hpp"

#include <platform/base/loaded_library.hpp>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <type_traits>

namespace platform::storage::remote {

namespace {

    // The name the build's libcrypto answers to at run time (its SONAME).
    constexpr char const* crypto_library = "libcrypto.so.3";

    // The library is loaded at the first digest, not with the program: a start that signs no request maps none of
    // it (some 1.5 MB). Trivially destructible, so it is never destroyed and outlives every static destructor.
    struct Crypto {
        decltype(&EVP_Digest) digest = nullptr;
        decltype(&HMAC) hmac = nullptr;
        decltype(&EVP_sha256) sha256 = nullptr;
        decltype(&EVP_sha1) sha1 = nullptr;
        decltype(&EVP_md5) md5 = nullptr;
        bool ok = false;
    };
    static_assert(std::is_trivially_destructible_v<Crypto>);

    Crypto load_crypto()
    {
        // Never closed: the library's providers and method stores live as long as the process.
        auto handle = base::load_library(crypto_library);
        if (handle.is_error())
            return {};
        Crypto crypto;
        base::SymbolLoader symbols(handle.value());
        symbols.load(crypto.digest, "EVP_Digest");
        symbols.load(crypto.hmac, "HMAC");
        symbols.load(crypto.sha256, "EVP_sha256");
        symbols.load(crypto.sha1, "EVP_sha1");
        symbols.load(crypto.md5, "EVP_md5");
        crypto.ok = symbols.missing().empty();
        return crypto;
    }

    // The library, loaded at the first call from any thread; null when it cannot be loaded, and then every digest
    // is empty, as one the library refuses.
    Crypto const* crypto()
    {
        static Crypto const loaded = load_crypto();
        return loaded.ok ? &loaded : nullptr;
    }

    using Algorithm = EVP_MD const* (*)();

    std::string digest(Algorithm Crypto::*algorithm, std::string_view data)
    {
        auto const* library = crypto();
        if (!library)
            return {};
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes {};
        unsigned length = 0;
        if (!library->digest(data.data(), data.size(), bytes.data(), &length, (library->*algorithm)(), nullptr))
            return {};
        return std::string(reinterpret_cast<char const*>(bytes.data()), length);
    }

    std::string hmac(Algorithm Crypto::*algorithm, std::string_view key, std::string_view data)
    {
        auto const* library = crypto();
        if (!library)
            return {};
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes {};
        unsigned length = 0;
        if (!library->hmac((library->*algorithm)(), key.data(), static_cast<int>(key.size()),
                reinterpret_cast<unsigned char const*>(data.data()), data.size(), bytes.data(), &length))
            return {};
        return std::string(reinterpret_cast<char const*>(bytes.data()), length);
    }

} // namespace

std::string sha256(std::string_view data)
{
    return digest(&Crypto::sha256, data);
}

std::string sha1(std::string_view data)
{
    return digest(&Crypto::sha1, data);
}

std::string md5(std::string_view data)
{
    return digest(&Crypto::md5, data);
}

std::string hmac_sha256(std::string_view key, std::string_view data)
{
    return hmac(&Crypto::sha256, key, data);
}

std::string hmac_sha1(std::string_view key, std::string_view data)
{
    return hmac(&Crypto::sha1, key, data);
}

std::string to_hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char byte : bytes) {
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

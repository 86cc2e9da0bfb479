#include "tarn_core/crypto/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cassert>
#include <string>

namespace tarn_core::crypto {

Sha256Digest sha256_digest(std::string_view bytes)
{
    Sha256Digest digest {};
    unsigned int size = 0;
    [[maybe_unused]] auto const done
        = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    assert(done == 1 && size == digest.size() && "SHA-256 cannot fail on memory input");
    return digest;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message)
{
    Sha256Digest mac {};
    unsigned int size = 0;
    [[maybe_unused]] auto const* done = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<unsigned char const*>(message.data()), message.size(), mac.data(), &size);
    assert(done && size == mac.size() && "HMAC-SHA256 cannot fail on memory input");
    return mac;
}

std::vector<std::uint8_t> hkdf_sha256_expand(std::string_view prk, std::string_view info, std::size_t length)
{
    constexpr std::size_t hash_length = 32;
    assert(prk.size() >= hash_length && "HKDF-Expand needs a pseudorandom key of at least the hash length");
    assert(length <= 255 * hash_length && "HKDF-Expand gives at most 255 blocks");
    std::vector<std::uint8_t> output;
    output.reserve(length);
    std::string block_input;
    Sha256Digest previous {};
    for (std::size_t counter = 1; output.size() < length; ++counter) {
        // T(n) = HMAC(PRK, T(n-1) | info | n), with T(0) empty.
        block_input.clear();
        if (counter > 1)
            block_input.append(as_text(previous.data(), previous.size()));
        block_input.append(info);
        block_input.push_back(static_cast<char>(counter));
        previous = hmac_sha256(prk, block_input);
        auto const take = std::min(hash_length, length - output.size());
        output.insert(output.end(), previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return output;
}

} // namespace tarn_core::crypto

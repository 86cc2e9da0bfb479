#include "tarn_core/crypto/digest.hpp"

// The direct SHA-256 functions, not the EVP interface: EVP's first use loads the library's provider machinery and
// maps some 2 MB of it into the process, while SHA-256 and HMAC over it need none of that. The functions stay in
// the 3.x series of the library, marked deprecated in favour of EVP.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cassert>
#include <string>

namespace tarn_core::crypto {

namespace {

    constexpr std::size_t block_length = SHA256_CBLOCK;

    class Sha256 {
    public:
        Sha256() { SHA256_Init(&m_context); }
        ~Sha256() { OPENSSL_cleanse(&m_context, sizeof m_context); }
        Sha256(Sha256 const&) = delete;
        Sha256& operator=(Sha256 const&) = delete;

        void update(void const* bytes, std::size_t size) { SHA256_Update(&m_context, bytes, size); }

        Sha256Digest finish()
        {
            Sha256Digest digest {};
            SHA256_Final(digest.data(), &m_context);
            return digest;
        }

    private:
        SHA256_CTX m_context {};
    };

} // namespace

Sha256Digest sha256_digest(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message)
{
    // H((K ^ opad) | H((K ^ ipad) | message)), with a key longer than a block replaced by its digest.
    std::array<std::uint8_t, block_length> padded {};
    if (key.size() > block_length) {
        auto const digest = sha256_digest(key);
        std::copy(digest.begin(), digest.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    for (auto& byte : padded)
        byte ^= 0x36;
    Sha256 inner;
    inner.update(padded.data(), padded.size());
    inner.update(message.data(), message.size());
    auto const inner_digest = inner.finish();
    for (auto& byte : padded)
        byte ^= 0x36 ^ 0x5c;
    Sha256 outer;
    outer.update(padded.data(), padded.size());
    outer.update(inner_digest.data(), inner_digest.size());
    OPENSSL_cleanse(padded.data(), padded.size());
    return outer.finish();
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

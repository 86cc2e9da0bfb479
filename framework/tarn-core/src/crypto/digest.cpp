#include "tarn_core/crypto/digest.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>

namespace tarn_core::crypto {

namespace {

    constexpr std::size_t block_length = 64;

    constexpr std::array<std::uint32_t, 64> round_constants = { 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5,
        0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74,
        0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
        0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351,
        0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f,
        0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

    constexpr std::uint32_t rotate_right(std::uint32_t value, int count)
    {
        return (value >> count) | (value << (32 - count));
    }

    // SHA-256 (FIPS 180-4) of our own rather than the cryptographic library's: the start needs digests (the
    // device's identifier) and nothing else of that library, and loading it maps some 1.5 MB of it into the process.
    // The published vectors in the tests, and the library's own digests there, pin what stored values were made with.
    class Sha256 {
    public:
        Sha256() = default;
        ~Sha256()
        {
            explicit_bzero(m_state.data(), sizeof m_state);
            explicit_bzero(m_buffer.data(), sizeof m_buffer);
        }
        Sha256(Sha256 const&) = delete;
        Sha256& operator=(Sha256 const&) = delete;

        void update(void const* data, std::size_t size)
        {
            if (size == 0)
                return; // an empty view may have no address
            auto const* bytes = static_cast<std::uint8_t const*>(data);
            m_length += size;
            if (m_buffered > 0) {
                auto const take = std::min(size, block_length - m_buffered);
                std::memcpy(m_buffer.data() + m_buffered, bytes, take);
                m_buffered += take;
                bytes += take;
                size -= take;
                if (m_buffered < block_length)
                    return;
                compress(m_buffer.data());
                m_buffered = 0;
            }
            for (; size >= block_length; bytes += block_length, size -= block_length)
                compress(bytes);
            std::memcpy(m_buffer.data(), bytes, size);
            m_buffered = size;
        }

        Sha256Digest finish()
        {
            // A one bit, zeros up to 56 bytes into a block, then the message's length in bits, big-endian.
            std::uint64_t const bits = m_length * 8;
            std::array<std::uint8_t, block_length + 8> padding {};
            padding[0] = 0x80;
            auto const padding_length = (m_buffered < 56 ? 56 : 120) - m_buffered;
            for (int index = 0; index < 8; ++index)
                padding[padding_length + static_cast<std::size_t>(index)]
                    = static_cast<std::uint8_t>(bits >> (56 - 8 * index));
            update(padding.data(), padding_length + 8);
            Sha256Digest digest {};
            for (std::size_t word = 0; word < m_state.size(); ++word) {
                for (std::size_t byte = 0; byte < 4; ++byte)
                    digest[word * 4 + byte] = static_cast<std::uint8_t>(m_state[word] >> (24 - 8 * byte));
            }
            return digest;
        }

    private:
        void compress(std::uint8_t const* block)
        {
            std::array<std::uint32_t, 64> schedule {};
            for (std::size_t index = 0; index < 16; ++index) {
                schedule[index] = std::uint32_t { block[index * 4] } << 24
                    | std::uint32_t { block[index * 4 + 1] } << 16 | std::uint32_t { block[index * 4 + 2] } << 8
                    | std::uint32_t { block[index * 4 + 3] };
            }
            for (std::size_t index = 16; index < 64; ++index) {
                auto const w15 = schedule[index - 15];
                auto const w2 = schedule[index - 2];
                auto const sigma0 = rotate_right(w15, 7) ^ rotate_right(w15, 18) ^ (w15 >> 3);
                auto const sigma1 = rotate_right(w2, 17) ^ rotate_right(w2, 19) ^ (w2 >> 10);
                schedule[index] = schedule[index - 16] + sigma0 + schedule[index - 7] + sigma1;
            }
            auto working = m_state;
            for (std::size_t index = 0; index < 64; ++index) {
                auto const [a, b, c, d, e, f, g, h] = working;
                auto const sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
                auto const choice = (e & f) ^ (~e & g);
                auto const first = h + sum1 + choice + round_constants[index] + schedule[index];
                auto const sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
                auto const majority = (a & b) ^ (a & c) ^ (b & c);
                auto const second = sum0 + majority;
                working = { first + second, a, b, c, d + first, e, f, g };
            }
            for (std::size_t index = 0; index < m_state.size(); ++index)
                m_state[index] += working[index];
            explicit_bzero(schedule.data(), sizeof schedule);
        }

        std::array<std::uint32_t, 8> m_state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
            0x1f83d9ab, 0x5be0cd19 };
        std::array<std::uint8_t, block_length> m_buffer {};
        std::size_t m_buffered = 0;
        std::uint64_t m_length = 0;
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
    explicit_bzero(padded.data(), padded.size());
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

/*
 * Checks SHA-256, HMAC-SHA-256 and the HKDF expand step against known answers, and the first two
 * also against OpenSSL at every length from 0 to 193 bytes. Results are compared as hex text, so a
 * mismatch can be read in the test output, while from_hex turns the written inputs back into raw
 * bytes.
 */
#include "tarn_core/crypto/digest.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <string>

namespace {

// Always writes two digits for a byte, so 0x0a becomes "0a" and the text is twice as long as the
// input.
std::string hex(std::uint8_t const* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0x0F]);
    }
    return text;
}

// Takes anything with data() and size(), such as a digest or an expanded key, and hands it to the
// overload above.
template<typename Bytes> std::string hex(Bytes const& bytes)
{
    return hex(bytes.data(), bytes.size());
}

// Reads pairs of digits, so "f0f1" gives the two bytes 0xf0 and 0xf1. A single digit left at the
// end is ignored, and a pair such as "zz" makes std::stoi throw.
std::string from_hex(std::string_view text)
{
    std::string bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(index, 2)), nullptr, 16)));
    return bytes;
}

} // namespace

TEST(Digest, Sha256AndHmacMatchPublishedVectors)
{
    EXPECT_EQ(
        hex(tarn_core::crypto::sha256_digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(tarn_core::crypto::sha256_digest("abc")),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks once padded, and many.
    EXPECT_EQ(hex(tarn_core::crypto::sha256_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15,625 blocks of 64, so the padding takes up a block of its own.
    EXPECT_EQ(hex(tarn_core::crypto::sha256_digest(std::string(1'000'000, 'a'))),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // RFC 4231, test case 2.
    EXPECT_EQ(hex(tarn_core::crypto::hmac_sha256("Jefe", "what do ya want for nothing?")),
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 4231, test case 6: a key longer than a block is hashed first; one of exactly a block is used as it is.
    EXPECT_EQ(hex(tarn_core::crypto::hmac_sha256(
                  std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(hex(tarn_core::crypto::hmac_sha256(std::string(64, '\x0b'), "Hi There")),
        "21cd586aeca0579d99a1c938127c92525a371f807bc5ba6eb78bc825bd4f2be3");
}

// Every length up to three blocks, around each padding boundary, as the cryptographic library computes it; and the
// HMAC under each as a key (on both sides of a block's length).
TEST(Digest, Sha256AndHmacMatchTheLibraryAtEveryLengthUpToThreeBlocks)
{
    std::string text;
    // Padding adds one byte and an 8-byte length, so 55 bytes still fit one block and 56 need two.
    // The text grows by one byte at the end of each round and so always has `length` bytes here.
    for (std::size_t length = 0; length <= 3 * 64 + 1; ++length) {
        SCOPED_TRACE(length);
        // Has room for the largest digest the library knows; `size` receives the 32 bytes really
        // written.
        std::array<unsigned char, EVP_MAX_MD_SIZE> expected {};
        unsigned size = 0;
        ASSERT_EQ(EVP_Digest(text.data(), text.size(), expected.data(), &size, EVP_sha256(), nullptr), 1);
        EXPECT_EQ(hex(tarn_core::crypto::sha256_digest(text)), hex(expected.data(), size));
        std::string_view const message = "message";
        // The growing text is the key here and the message stays fixed. The result overwrites the
        // SHA-256 digest in `expected`, which has been compared by now.
        ASSERT_NE(HMAC(EVP_sha256(), text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<unsigned char const*>(message.data()), message.size(), expected.data(), &size),
            nullptr);
        EXPECT_EQ(hex(tarn_core::crypto::hmac_sha256(text, message)), hex(expected.data(), size));
        // The letters repeat every 26 bytes, which does not divide 64, so neighbouring blocks
        // differ and a mix-up between them would show.
        text.push_back(static_cast<char>('a' + length % 26));
    }
    // A default string_view has a null data pointer, which must count as empty input.
    EXPECT_EQ(tarn_core::crypto::sha256_digest(std::string_view {}), tarn_core::crypto::sha256_digest(""));
}

// The prk and okm of a case are hex text, while info already holds raw bytes.
TEST(Digest, HkdfExpandMatchesRfc5869)
{
    struct Case {
        char const* label;
        std::string_view prk;
        std::string info;
        std::size_t length;
        std::string_view okm;
    };
    std::string long_info;
    for (int byte = 0xb0; byte <= 0xff; ++byte)
        long_info.push_back(static_cast<char>(byte));
    // The lengths make the last block a partial one: 42 is 32 + 10 bytes, and 82 is 2 * 32 + 18.
    Case const cases[] = {
        { "test case 1", "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
            from_hex("f0f1f2f3f4f5f6f7f8f9"), 42,
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" },
        { "test case 2", "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244", long_info, 82,
            "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c"
            "2f"
            "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87" },
        { "test case 3", "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04", "", 42,
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const okm = tarn_core::crypto::hkdf_sha256_expand(from_hex(c.prk), c.info, c.length);
        EXPECT_EQ(hex(okm), c.okm);
    }
}

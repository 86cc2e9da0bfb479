// OpenSSL 3 as the key handling uses it: HMAC-SHA256 through EVP_MAC and HKDF through EVP_KDF, checked against the
// published test vectors of RFC 4231 and RFC 5869.

#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Runs HMAC and HKDF over byte vectors and compares the results as lowercase hex. Inputs come from
// from_hex or from_text, pass through hmac_sha256 or hkdf_sha256, and return through to_hex. Both
// crypto helpers fetch an algorithm, create a context for it and describe the options in an
// OSSL_PARAM array, with unique_ptr releasing the handles on each return path. An empty vector is
// their failure signal.
Bytes from_hex(std::string_view hex)
{
    Bytes bytes;
    // Takes two digits at a time, so "0b0c" gives 0x0b and 0x0c, and an odd last digit is ignored.
    // Writing i + 1 on the left avoids unsigned wraparound for an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string to_hex(Bytes const& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto byte : bytes) {
        // High nibble first: 0xb0 becomes "b0". The digits are lowercase because the expected
        // strings are compared as text.
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

Bytes from_text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextDeleter {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// Empty when OpenSSL refuses; the queued OpenSSL errors are cleared so one failure does not leak into the next case.
Bytes hmac_sha256(Bytes const& key, Bytes const& data)
{
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        return {};
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac.get()));
    // A writable array because the parameter constructor takes a non-const pointer. The parameter
    // refers to this memory, so it must outlive the init call; the size 0 below makes OpenSSL
    // measure the string.
    char digest[] = "SHA256";
    OSSL_PARAM const params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // Sized for the largest digest and cut to the real length afterwards, 32 bytes for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    // The short-circuit keeps the required order of init, update and final, and stops at the first
    // step that fails.
    if (!context || !EVP_MAC_init(context.get(), key.data(), key.size(), params)
        || !EVP_MAC_update(context.get(), data.data(), data.size())
        || !EVP_MAC_final(context.get(), out.data(), &length, out.size())) {
        ERR_clear_error();
        return {};
    }
    out.resize(length);
    return out;
}

enum class HkdfMode { ExtractAndExpand, ExpandOnly };

// `secret` is the input keying material for ExtractAndExpand and the pseudorandom key for ExpandOnly.
Bytes hkdf_sha256(HkdfMode mode, Bytes secret, Bytes salt, Bytes info, std::size_t length)
{
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        return {};
    std::unique_ptr<EVP_KDF_CTX, KdfContextDeleter> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        return {};
    char digest[] = "SHA256";
    int kdf_mode = mode == HkdfMode::ExpandOnly ? EVP_KDF_HKDF_MODE_EXPAND_ONLY : EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND;
    // These entries point at digest, kdf_mode and the by-value arguments, which therefore have to
    // live until the derive call. It is a vector so that the salt can be added conditionally.
    std::vector<OSSL_PARAM> params {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &kdf_mode),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
    };
    // Only the extract step uses a salt; expansion starts from a key that already includes it.
    if (mode == HkdfMode::ExtractAndExpand)
        params.push_back(OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()));
    // The end marker must come last, since OpenSSL reads the array up to it.
    params.push_back(OSSL_PARAM_construct_end());
    // HKDF fills the whole buffer, so its size selects the output length.
    Bytes out(length);
    if (EVP_KDF_derive(context.get(), out.data(), out.size(), params.data()) != 1) {
        ERR_clear_error();
        return {};
    }
    return out;
}

// RFC 5869, test case 1 (SHA-256).
Bytes const rfc5869_ikm = from_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
Bytes const rfc5869_salt = from_hex("000102030405060708090a0b0c");
Bytes const rfc5869_info = from_hex("f0f1f2f3f4f5f6f7f8f9");
// The result of the extract step for the key material and salt above. Expanding it must therefore
// give the same output as the full run.
Bytes const rfc5869_prk = from_hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
constexpr std::string_view rfc5869_okm
    = "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";

TEST(OpenSslHmac, MatchesRfc4231Vectors)
{
    struct Case {
        std::string_view name;
        Bytes key;
        Bytes data;
        std::string_view expected;
    };
    Case const cases[] = {
        { "test case 1", from_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), from_text("Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "test case 2", from_text("Jefe"), from_text("what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
    };
    // A refused computation yields an empty string here and so shows up as a mismatch.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)), c.expected);
    }
}

TEST(OpenSslHkdf, ExpandOnlyTurnsThePseudorandomKeyIntoTheRfc5869Output)
{
    // 42 bytes need two SHA-256 blocks: all 32 bytes of the first and 10 of the second.
    EXPECT_EQ(to_hex(hkdf_sha256(HkdfMode::ExpandOnly, rfc5869_prk, {}, rfc5869_info, 42)), rfc5869_okm);
}

TEST(OpenSslHkdf, ExtractAndExpandTurnsTheInputKeyingMaterialIntoTheRfc5869Output)
{
    EXPECT_EQ(
        to_hex(hkdf_sha256(HkdfMode::ExtractAndExpand, rfc5869_ikm, rfc5869_salt, rfc5869_info, 42)), rfc5869_okm);
}

TEST(OpenSslHkdf, RefusesAnOutputLongerThan255Blocks)
{
    // HKDF numbers its blocks with one byte, so 255 * 32 = 8160 bytes is the limit and 8161 must
    // fail.
    EXPECT_TRUE(hkdf_sha256(HkdfMode::ExpandOnly, rfc5869_prk, {}, rfc5869_info, 255 * 32 + 1).empty());
}

} // namespace

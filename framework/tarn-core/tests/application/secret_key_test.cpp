#include <gtest/gtest.h>
#include <string>
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/trace/capture.hpp>
#include <test_support/result.hpp>

using tarn_core::application::derive_key;
using tarn_core::crypto::as_text;
using tarn_core::crypto::sha256_digest;
using tarn_core::trace::CaptureSink;

namespace {

std::string text_of(tarn_core::crypto::Sha256Digest const& digest)
{
    return std::string(as_text(digest.data(), digest.size()));
}

std::string hex(tarn_core::application::SecretKey const& key)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : key) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

} // namespace

TEST(SecretKey, TakesKeyMaterialFromChecksumThenSecretThenNameAndVersion)
{
    std::string const two_byte_checksum = "éééééééééééééééé"; // 16 characters, 32 bytes
    struct Case {
        char const* label;
        std::string document;
        std::string material;
        bool warns;
    };
    Case const cases[] = {
        { "32-byte checksum wins", "checksum = \"0123456789abcdef0123456789abcdef\"\nsecret = \"s\"",
            "0123456789abcdef0123456789abcdef", false },
        { "two-byte characters count as bytes", "checksum = \"" + two_byte_checksum + "\"", two_byte_checksum, false },
        { "31-byte checksum passed over", "checksum = \"0123456789abcdef0123456789abcde\"\nsecret = \"s\"",
            text_of(sha256_digest("s")), false },
        { "checksum not a string", "checksum = 5\nsecret = \"s\"", text_of(sha256_digest("s")), false },
        { "neither", "info = \"x\"", text_of(sha256_digest("notebook/1.2.0")), true },
        { "secret not a string", "secret = 1", text_of(sha256_digest("notebook/1.2.0")), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureSink capture;
        auto const material = tarn_core::application::key_material(toml::parse(c.document), "notebook", "1.2.0");
        EXPECT_EQ(text_of(material), c.material);
        auto const events = capture.events_of("tarn_core::application::secret_key");
        ASSERT_EQ(events.size(), c.warns ? 1U : 0U);
        if (c.warns) {
            EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
            EXPECT_EQ(events[0].field("message"), "auto-generated `secret` is used for deriving a secret key");
        }
    }
}

TEST(SecretKey, DerivesTwoHmacBlocksOverInfoAndSuffix)
{
    std::string const material(32, 'k');
    // T(1) = HMAC(PRK, info | 0x01), T(2) = HMAC(PRK, T(1) | info | 0x02).
    for (std::string_view info : { "", "tarn-app-context", "another context" }) {
        SCOPED_TRACE(info);
        std::string const full_info = std::string(info) + std::string(tarn_core::application::key_derivation_suffix);
        auto const first = tarn_core::crypto::hmac_sha256(material, full_info + '\x01');
        auto const second = tarn_core::crypto::hmac_sha256(material, text_of(first) + full_info + '\x02');
        auto const key = derive_key(info, material);
        EXPECT_EQ(std::string(as_text(key.data(), key.size())), text_of(first) + text_of(second));
    }
    EXPECT_NE(derive_key("a", material), derive_key("b", material));
    EXPECT_EQ(tarn_core::application::default_key_context.size(), 16U);
    EXPECT_EQ(tarn_core::application::key_derivation_suffix.size(), 33U);
}

TEST(SecretKey, StaysTheSameFromBuildToBuild)
{
    // A changed context, suffix or separator would change every stored key; these values pin them.
    auto const config = toml::parse("checksum = \"0123456789abcdef0123456789abcdef\"");
    EXPECT_EQ(hex(tarn_core::application::derive_secret_key(config, "notebook", "1.2.0")),
        "a1cfd941903597fcf647046713708c5cd9fc317d03c55ad55b25268fddd52159"
        "cc8da28a93181a1bd278f682a83445faca02d113fb88f9b8bdbf29020aaaabb1");
    auto const empty_info = toml::parse("checksum = \"0123456789abcdef0123456789abcdef\"\ninfo = \"\"");
    EXPECT_EQ(tarn_core::application::derive_secret_key(empty_info, "n", "v"),
        derive_key("", "0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(tarn_core::application::derive_secret_key({}, "notebook", "1.2.0"),
        tarn_core::application::derive_secret_key({}, "notebook", "1.2.0"));
    EXPECT_NE(tarn_core::application::derive_secret_key({}, "notebook", "1.2.0"),
        tarn_core::application::derive_secret_key({}, "notebook", "1.2.1"));
}

TEST(SecretKey, IsStoredOnlyOnce)
{
    tarn_core::application::SecretKey const key {};
    TARN_ASSERT_OK(tarn_core::application::set_secret_key(key));
    auto const second = tarn_core::application::set_secret_key(key);
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.error().message(), "fail to set the secret key");
}

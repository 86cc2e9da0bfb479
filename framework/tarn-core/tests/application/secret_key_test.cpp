/*
 * Checks how the secret key is derived: which bytes serve as key material, how they are expanded
 * into a 64-byte key, and how the 32-byte secret of an installation is made, kept and refused.
 * Parsed TOML goes with a data folder into key_material or derive_secret_key, and the results are
 * compared with values put together from derive_key, hmac_sha256 and sha256_digest. The last test
 * stores a key for the whole process, which works only once, so no other test in the same program
 * may call set_secret_key before it.
 */
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>

using tarn_core::application::derive_key;
using tarn_core::crypto::as_text;
using tarn_core::crypto::sha256_digest;
using tarn_core::trace::CaptureSink;
using test_support::TemporaryFolder;

namespace {

// The size is passed with the pointer, so a zero byte inside the digest does not cut the text
// short.
std::string text_of(tarn_core::crypto::Sha256Digest const& digest)
{
    return std::string(as_text(digest.data(), digest.size()));
}

// Writes the high half of a byte first, so 0xa1 becomes "a1". The elements must be unsigned, since
// a negative byte shifted right would index in front of the digits.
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

TEST(SecretKey, TakesKeyMaterialFromChecksumThenSecretThenTheInstallationSecret)
{
    TemporaryFolder data;
    std::string const installation(32, 'i');
    data.write("secret.key", installation);
    std::string const two_byte_checksum = "éééééééééééééééé"; // 16 characters, 32 bytes
    struct Case {
        char const* label;
        std::string document;
        std::string material;
        bool warns;
    };
    // A checksum is used as it stands and must hold at least 32 bytes, while a secret is hashed,
    // so even the single byte "s" yields 32. A checksum of 31 bytes or of another type falls
    // through to the secret without a warning. Only the last two rows reach the installation
    // secret in the file, and only they warn.
    Case const cases[] = {
        { "32-byte checksum wins", "checksum = \"0123456789abcdef0123456789abcdef\"\nsecret = \"s\"",
            "0123456789abcdef0123456789abcdef", false },
        { "two-byte characters count as bytes", "checksum = \"" + two_byte_checksum + "\"", two_byte_checksum, false },
        { "31-byte checksum passed over", "checksum = \"0123456789abcdef0123456789abcde\"\nsecret = \"s\"",
            text_of(sha256_digest("s")), false },
        { "checksum not a string", "checksum = 5\nsecret = \"s\"", text_of(sha256_digest("s")), false },
        { "neither", "info = \"x\"", installation, true },
        { "secret not a string", "secret = 1", installation, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case and before the call, so the count below covers the events of
        // this case alone.
        CaptureSink capture;
        auto const material
            = TARN_ASSERT_OK(tarn_core::application::key_material(toml::parse(c.document), data.path()));
        EXPECT_EQ(text_of(material), c.material);
        auto const events = capture.events_of("tarn_core::application::secret_key");
        // This has to be an ASSERT: with no event captured, events[0] below would read past the
        // end.
        ASSERT_EQ(events.size(), c.warns ? 1U : 0U);
        if (c.warns) {
            EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
            EXPECT_EQ(events[0].field("message"), "auto-generated `secret` is used for deriving a secret key");
        }
    }
}

// Rebuilds the key by hand as HKDF expand steps. The material serves directly as the PRK, and two
// HMAC outputs of 32 bytes each make up the 64 bytes of the key.
TEST(SecretKey, DerivesTwoHmacBlocksOverInfoAndSuffix)
{
    std::string const material(32, 'k');
    // T(1) = HMAC(PRK, info | 0x01), T(2) = HMAC(PRK, T(1) | info | 0x02).
    for (std::string_view info : { "", "tarn-app-context", "another context" }) {
        SCOPED_TRACE(info);
        // The suffix follows whatever info is given, so an empty info still leaves the suffix to
        // be hashed.
        std::string const full_info = std::string(info) + std::string(tarn_core::application::key_derivation_suffix);
        auto const first = tarn_core::crypto::hmac_sha256(material, full_info + '\x01');
        // The second block hashes the raw bytes of the first before the info, so the order of this
        // concatenation matters as much as the counter byte at its end.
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
    // A changed context or suffix would change every stored key; these values pin them.
    TemporaryFolder data;
    auto const config = toml::parse("checksum = \"0123456789abcdef0123456789abcdef\"");
    EXPECT_EQ(hex(TARN_ASSERT_OK(tarn_core::application::derive_secret_key(config, data.path()))),
        "a1cfd941903597fcf647046713708c5cd9fc317d03c55ad55b25268fddd52159"
        "cc8da28a93181a1bd278f682a83445faca02d113fb88f9b8bdbf29020aaaabb1");
    // An info that is present but empty is used as it is and does not fall back to the default
    // context, so the key equals the one derive_key gives for "".
    auto const empty_info = toml::parse("checksum = \"0123456789abcdef0123456789abcdef\"\ninfo = \"\"");
    EXPECT_EQ(TARN_ASSERT_OK(tarn_core::application::derive_secret_key(empty_info, data.path())),
        derive_key("", "0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(std::filesystem::exists(data.path() / "secret.key")); // a configured key material writes nothing
}

TEST(SecretKey, WithoutConfiguredMaterialUsesARandomSecretMadeOncePerInstallation)
{
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits. If stat fails, the zeroed status makes the result 0, and the mode
    // checks fail as well.
    auto mode_of = [](std::filesystem::path const& path) {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    TemporaryFolder first;
    TemporaryFolder second;
    // This folder does not exist yet, so the first derivation has to create it, and the mode
    // checked below is the one it was created with.
    auto const folder = first.path() / "data";
    auto const key = TARN_ASSERT_OK(tarn_core::application::derive_secret_key({}, folder));
    auto const file = folder / "secret.key";
    EXPECT_EQ(std::filesystem::file_size(file), 32U);
    EXPECT_EQ(mode_of(file), 0600U);
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1); // no temporary file left
    // The same installation keeps its key; another one (same name and version) gets another.
    EXPECT_EQ(TARN_ASSERT_OK(tarn_core::application::derive_secret_key({}, folder)), key);
    EXPECT_NE(TARN_ASSERT_OK(tarn_core::application::derive_secret_key({}, second.path())), key);
    // Public values give the key no longer.
    EXPECT_NE(key, derive_key(tarn_core::application::default_key_context, text_of(sha256_digest("notebook/1.2.0"))));
}

// A file of the wrong length is an error and is not replaced by a new secret, because a new secret
// would change the key of the installation.
TEST(SecretKey, ADamagedInstallationSecretIsRefusedAndKept)
{
    TemporaryFolder data;
    auto const file = data.write("secret.key", "short");
    auto const key = tarn_core::application::derive_secret_key({}, data.path());
    ASSERT_TRUE(key.is_error());
    EXPECT_EQ(key.error().message(),
        "fail to read the installation secret `" + file.string() + "`: it holds 5 bytes instead of 32");
    EXPECT_EQ(test_support::read_file(file), "short");
}

TEST(SecretKey, IsSetOnceFromTheMaterialReadWhenSetAndDerivedWhenUsed)
{
    TemporaryFolder data;
    auto const file = data.write("secret.key", std::string(32, 'i'));
    auto const config = toml::parse("info = \"desk\"");
    // Computed before the file is overwritten below, so it stands for the 32 bytes of 'i'.
    auto const expected = TARN_ASSERT_OK(tarn_core::application::derive_secret_key(config, data.path()));
    TARN_ASSERT_OK(tarn_core::application::set_secret_key(config, data.path()));
    // What the first use derives from is what was read when the key was set, not the file as it is then.
    data.write("secret.key", std::string(32, 'j'));
    // Asked for twice, since the first use derives the key and later uses must give the same one.
    EXPECT_EQ(tarn_core::application::secret_key(), expected);
    EXPECT_EQ(tarn_core::application::secret_key(), expected);
    // The file holds 32 bytes of 'j' here, which is a valid secret, so the refusal comes from the
    // key being set already and not from reading.
    auto const second = tarn_core::application::set_secret_key({}, data.path());
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.error().message(), "fail to set the secret key");
    EXPECT_EQ(tarn_core::application::secret_key(), expected);
    // A material that cannot be read fails the store at once, with the reason.
    data.write("secret.key", "short");
    // A key is already set here too, yet the error is about the file, so the material is read
    // before the attempt to store it.
    auto const damaged = tarn_core::application::set_secret_key({}, data.path());
    ASSERT_TRUE(damaged.is_error());
    EXPECT_EQ(damaged.error().message(),
        "fail to read the installation secret `" + file.string() + "`: it holds 5 bytes instead of 32");
}

#include <tarn_core/i18n/bundle_table.hpp>
#include <tarn_core/trace/capture.hpp>

#include <platform/fluent/resource.hpp>

#include <gtest/gtest.h>
#include <support/variables.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarn_core::i18n::LanguageIdentifier;
using tarn_core::i18n::load_bundle_table;
using test_support::TemporaryFolder;

LanguageIdentifier identifier(std::string_view text)
{
    return LanguageIdentifier::parse(text).release_value();
}

TEST(BundleTable, HoldsOneBundlePerFileInListingOrder)
{
    test_support::TemporaryFolder locale_dir;
    locale_dir.write("en-US.ftl", "hello = Hello\n");
    locale_dir.write("zh-CN.ftl", "hello = 你好\n");
    locale_dir.write("de-DE.ftl.ftl", "hello = Hallo\n");
    locale_dir.write("en-US.ftl.ftl.ftl", "hello = Second\n"); // the same identifier twice gives two entries

    std::vector<LanguageIdentifier> listed;
    for (auto const& entry : std::filesystem::directory_iterator(locale_dir.path())) {
        auto name = entry.path().filename().string();
        while (name.ends_with(".ftl"))
            name.resize(name.size() - 4);
        listed.push_back(identifier(name));
    }

    auto const table = TARN_ASSERT_OK(load_bundle_table(locale_dir.path()));
    ASSERT_EQ(table.size(), 4U);
    for (std::size_t index = 0; index < table.size(); ++index) {
        EXPECT_EQ(table[index].locale, listed[index]);
        EXPECT_EQ(table[index].bundle.locale(), listed[index]);
        EXPECT_EQ(table[index].bundle.isolation(), platform::fluent::Isolation::Off);
    }
    auto const* first_en = tarn_core::i18n::find_exact_bundle(table, identifier("en-US"));
    ASSERT_NE(first_en, nullptr);
    for (auto const& entry : table) {
        if (entry.locale == identifier("en-US")) {
            EXPECT_EQ(first_en, &entry.bundle); // the first of the two
            break;
        }
    }
    EXPECT_EQ(tarn_core::i18n::find_exact_bundle(table, identifier("en-GB")), nullptr);
}

TEST(BundleTable, MissingDirectoryIsEmptyAndSilent)
{
    test_support::TemporaryFolder parent;
    tarn_core::trace::CaptureSink capture;
    auto const table = TARN_ASSERT_OK(load_bundle_table(parent.path() / "locale"));
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(capture.events().empty());
}

TEST(BundleTable, OtherListingFailureIsLoggedAndEmpty)
{
    test_support::TemporaryFolder parent;
    auto const not_a_directory = parent.write("locale", "hello = Hello\n");
    tarn_core::trace::CaptureSink capture;
    auto const table = TARN_ASSERT_OK(load_bundle_table(not_a_directory));
    EXPECT_TRUE(table.empty());
    auto const events = capture.events_of("tarn_core::i18n");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
    EXPECT_EQ(events[0].field("message"), std::make_error_code(std::errc::not_a_directory).message());
}

TEST(BundleTable, UnusableFilesEndTheStartWithTheirMessages)
{
    auto const parse_error
        = [](std::string_view text) { return platform::fluent::parse_resource(text).errors.front().to_string(); };
    struct Case {
        std::string_view name;
        std::string_view content; // empty: a subdirectory of that name
        std::string expected;
    };
    Case const cases[] = {
        { "en-US.ftl", "hello = {", "fail to parse an FTL string: " + parse_error("hello = {") },
        { "notes.txt", "hello = {", "fail to parse an FTL string: " + parse_error("hello = {") }, // parsed first
        { "notes.txt", "hello = Hello\n", "fail to language identifier `notes.txt`" },
        { ".ftl", "hello = Hello\n", "fail to language identifier ``" },
        { "en-US.ftl", "hello = A\nhello = B\n", "" }, // a repeated id; the message is checked by prefix
        { "en-US.ftl", "\xFF\xFE", "" },
        { "sub", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.content));
        test_support::TemporaryFolder locale_dir;
        std::filesystem::path path;
        if (c.content.empty()) {
            path = locale_dir.path() / c.name;
            std::filesystem::create_directory(path);
        } else {
            path = locale_dir.write(c.name, c.content);
        }
        auto const loaded = load_bundle_table(locale_dir.path());
        ASSERT_TRUE(loaded.is_error());
        auto const message = std::string(loaded.error().message());
        if (!c.expected.empty()) {
            EXPECT_EQ(message, c.expected);
        } else if (c.content.empty()) {
            EXPECT_EQ(message, "fail to read `" + path.string() + "`: Is a directory");
        } else if (c.content.starts_with("\xFF")) {
            EXPECT_EQ(message, "fail to read `" + path.string() + "`: stream did not contain valid UTF-8");
        } else {
            EXPECT_TRUE(message.starts_with("fail to add FTL resources to the bundle: ")) << message;
            EXPECT_NE(message.find("hello"), std::string::npos) << message;
        }
    }
}

TEST(BundleTable, FileNameThatIsNotUtf8IsSkipped)
{
    test_support::TemporaryFolder locale_dir;
    locale_dir.write("en-US.ftl", "hello = Hello\n");
    locale_dir.write("\xFF\xFE.ftl", "hello = Hidden\n");
    auto const table = TARN_ASSERT_OK(load_bundle_table(locale_dir.path()));
    ASSERT_EQ(table.size(), 1U);
    EXPECT_EQ(table[0].locale, identifier("en-US"));
}

TEST(DefaultLocale, EnvironmentThenConfigurationThenEnglish)
{
    struct Case {
        std::string_view name;
        std::map<std::string, std::string, std::less<>> variables;
        std::string_view config;
        std::string_view expected; // a locale, or an error message prefix ending in ": "
    };
    Case const cases[] = {
        { "variable wins", { { "TARN_APP_LOCALE", "zh-CN" } }, "[i18n]\ndefault-locale = \"en-US\"\n", "zh-CN" },
        { "configured", {}, "[i18n]\ndefault-locale = \"de-DE\"\n", "de-DE" },
        { "no i18n table", {}, "", "en-US" },
        { "i18n not a table", {}, "i18n = 3\n", "en-US" },
        { "no default-locale", {}, "[i18n]\nother = 1\n", "en-US" },
        { "a number", {}, "[i18n]\ndefault-locale = 7\n", "en-US" },
        { "invalid variable", { { "TARN_APP_LOCALE", "not a locale!" } }, "",
            "invalid environment variable for the default application locale: " },
        { "empty variable", { { "TARN_APP_LOCALE", "" } }, "",
            "invalid environment variable for the default application locale: " },
        { "invalid configured", {}, "[i18n]\ndefault-locale = \"??\"\n", "invalid value for the default locale: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const config = toml::parse(c.config);
        auto const resolved
            = tarn_core::i18n::resolve_default_locale(tarn_core::testing::fixed_variables(c.variables), config);
        if (c.expected.ends_with(": ")) {
            ASSERT_TRUE(resolved.is_error());
            EXPECT_TRUE(resolved.error().message().starts_with(c.expected)) << resolved.error().message();
            EXPECT_GT(resolved.error().message().size(), c.expected.size());
            continue;
        }
        ASSERT_FALSE(resolved.is_error()) << resolved.error().message();
        EXPECT_EQ(resolved.value(), identifier(c.expected));
    }
}

} // namespace

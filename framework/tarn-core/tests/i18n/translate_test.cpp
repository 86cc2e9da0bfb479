#include <tarn_core/i18n/translate.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using tarn_core::i18n::Arguments;
using tarn_core::i18n::BundleTable;
using tarn_core::i18n::LanguageIdentifier;
using tarn_core::i18n::TranslationError;
using Kind = TranslationError::Kind;

constexpr std::string_view english = R"(# Labels of the statistics view.
task-stats = Task statistics
    .total = Total
    .done = Done: { $count }
file-submenu =
    .open = Open
greeting = Hello, { $name }!
multi =
    First line
    second line
a = A
    .b = B
only-en = Only English
ref = See { task-stats }
cycle-a = { cycle-b }
cycle-b = { cycle-a }
literal = { "quoted" } text
count = { $n } items
)";

constexpr std::string_view chinese = "task-stats = 任务统计\n    .total = 总计\ngreeting = 你好，{ $name }！\n";

LanguageIdentifier identifier(std::string_view text)
{
    return LanguageIdentifier::parse(text).release_value();
}

class Translate : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale_dir.write("en-US.ftl", english);
        m_locale_dir.write("zh-CN.ftl", chinese);
        auto loaded = tarn_core::i18n::load_bundle_table(m_locale_dir.path());
        ASSERT_FALSE(loaded.is_error()) << loaded.error().message();
        m_table = loaded.release_value();
    }

    tarn_core::Result<tarn_core::i18n::TranslatedText, TranslationError> translate(std::string_view key,
        std::optional<Arguments> arguments, std::string_view locale, std::string_view default_locale = "en-US") const
    {
        auto const* fallback = tarn_core::i18n::find_exact_bundle(m_table, identifier(default_locale));
        return tarn_core::i18n::translate_in(m_table, fallback, key, std::move(arguments), identifier(locale));
    }

    test_support::TemporaryFolder m_locale_dir;
    BundleTable m_table;
};

TEST_F(Translate, ChoosesTheBundleThenLooksTheKeyUpThere)
{
    struct Case {
        std::string_view locale;
        std::string_view default_locale;
        std::string_view key;
        std::string_view text; // expected on success
        std::optional<Kind> error;
        std::string_view error_text;
    };
    Case const cases[] = {
        { "en-US", "en-US", "task-stats.total", "Total", {}, "" },
        { "en-GB", "en-US", "task-stats.total", "Total", {}, "" }, // same language
        { "zh-CN", "en-US", "task-stats.total", "总计", {}, "" },
        { "zh-TW", "en-US", "task-stats", "任务统计", {}, "" },
        { "fr-FR", "en-US", "task-stats.total", "Total", {}, "" }, // the default bundle
        { "fr-FR", "de-DE", "task-stats.total", "", Kind::BundleNotFound, "localization bundle does not exits" },
        { "zh-CN", "en-US", "only-en", "", Kind::MessageNotFound, "no localization message `only-en`" },
        { "en-US", "en-US", "file-submenu", "", Kind::MessageNotFound, "no localization message `file-submenu`" },
        { "en-US", "en-US", "file-submenu.open", "Open", {}, "" },
        { "en-US", "en-US", "a.b", "B", {}, "" },
        { "en-US", "en-US", "a.b.c", "", Kind::AttributeNotFound, "no localization message attribute `a.b.c`" },
        { "en-US", "en-US", "missing.x", "", Kind::AttributeNotFound, "no localization message attribute `missing.x`" },
        { "en-US", "en-US", "greeting", "", Kind::ResolverErrors, "errors occurred for Fluent runtime system" },
        { "en-US", "en-US", "cycle-a", "", Kind::ResolverErrors, "errors occurred for Fluent runtime system" },
        { "en-US", "en-US", "multi", "First line\nsecond line", {}, "" },
        { "en-US", "en-US", "ref", "See Task statistics", {}, "" },
        { "en-US", "en-US", "literal", "quoted text", {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.key));
        auto const translated = translate(c.key, std::nullopt, c.locale, c.default_locale);
        if (c.error) {
            ASSERT_TRUE(translated.is_error()) << translated.value().view();
            EXPECT_EQ(translated.error().kind(), *c.error);
            EXPECT_EQ(translated.error().to_string(), c.error_text);
            continue;
        }
        ASSERT_FALSE(translated.is_error()) << translated.error().to_string();
        EXPECT_EQ(translated.value().view(), c.text);
    }
}

TEST_F(Translate, InsertsArgumentsWithoutIsolationMarks)
{
    struct Case {
        std::string_view key;
        Arguments arguments;
        std::string_view locale;
        std::string_view text; // empty: a resolver error
    };
    Case const cases[] = {
        { "greeting", { { "name", "Ada" } }, "en-US", "Hello, Ada!" },
        { "greeting", { { "name", "Ada" } }, "zh-CN", "你好，Ada！" },
        { "task-stats.done", { { "count", 3 } }, "en-US", "Done: 3" },
        { "count", { { "n", 1234 } }, "en-US", "1,234 items" },
        { "greeting", { { "other", "x" } }, "en-US", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const translated = translate(c.key, c.arguments, c.locale);
        if (c.text.empty()) {
            ASSERT_TRUE(translated.is_error());
            EXPECT_EQ(translated.error().kind(), Kind::ResolverErrors);
            EXPECT_FALSE(translated.error().errors().empty());
            continue;
        }
        ASSERT_FALSE(translated.is_error()) << translated.error().to_string();
        EXPECT_EQ(translated.value().view(), c.text);
        EXPECT_EQ(translated.value().view().find("\xE2\x81\xA8"), std::string_view::npos); // U+2068
        EXPECT_FALSE(translated.value().is_stored());
    }
}

TEST_F(Translate, PlainTextWithoutArgumentsRefersToTheStoredText)
{
    auto const first = translate("task-stats.total", std::nullopt, "en-US");
    auto const second = translate("task-stats.total", std::nullopt, "en-US");
    ASSERT_FALSE(first.is_error());
    ASSERT_FALSE(second.is_error());
    EXPECT_TRUE(first.value().is_stored());
    EXPECT_EQ(first.value().view().data(), second.value().view().data());

    auto const with_arguments = translate("task-stats.total", Arguments { { "unused", 1 } }, "en-US");
    ASSERT_FALSE(with_arguments.is_error());
    EXPECT_FALSE(with_arguments.value().is_stored());
    EXPECT_EQ(with_arguments.value().view(), "Total");
}

TEST_F(Translate, EightThreadsTranslateAtOnce)
{
    constexpr int thread_count = 8;
    constexpr int rounds = 300;
    std::atomic<int> mismatches { 0 };
    {
        std::vector<std::jthread> threads;
        for (int thread_index = 0; thread_index < thread_count; ++thread_index) {
            threads.emplace_back([&, thread_index] {
                auto const name = "user" + std::to_string(thread_index);
                auto const locale = thread_index % 2 == 0 ? "en-US" : "zh-CN";
                auto const expected = thread_index % 2 == 0 ? "Hello, " + name + "!" : "你好，" + name + "！";
                for (int round = 0; round < rounds; ++round) {
                    auto const greeting = translate("greeting", Arguments { { "name", name } }, locale);
                    auto const count = translate("task-stats.done", Arguments { { "count", round } }, "en-US");
                    if (greeting.is_error() || greeting.value().view() != expected)
                        ++mismatches;
                    if (count.is_error() || count.value().view() != "Done: " + std::to_string(round))
                        ++mismatches;
                }
            });
        }
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// The process-wide values are built once per process, so each case runs in a fresh one (the death-test child
// re-executes the program).
TEST(TranslateDeathTest, ProcessWideValuesComeFromTheConfigurationDirectory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::TemporaryFolder config_dir;
    config_dir.write("locale/en-US.ftl", "greeting = Hello, { $name }!\n");
    config_dir.write("locale/zh-CN.ftl", "greeting = 你好，{ $name }！\n");
    auto const check = [&] {
        ::setenv("TARN_APP_CONFIG_DIR", config_dir.path().c_str(), 1);
        ::setenv("TARN_APP_LOCALE", "zh-CN", 1);
        auto const& locale = tarn_core::i18n::default_locale();
        auto const english = tarn_core::i18n::translate(
            "greeting", Arguments { { "name", "Ada" } }, LanguageIdentifier::parse("en-GB").release_value());
        auto const fallback = tarn_core::i18n::translate(
            "greeting", Arguments { { "name", "Ada" } }, LanguageIdentifier::parse("fr").release_value());
        bool const ok = locale == LanguageIdentifier::parse("zh-CN").release_value()
            && tarn_core::i18n::supported_locales().size() == 2 && tarn_core::i18n::default_bundle() != nullptr
            && tarn_core::i18n::default_bundle()->locale() == locale && !english.is_error()
            && english.value().view() == "Hello, Ada!" && !fallback.is_error()
            && fallback.value().view() == "你好，Ada！";
        std::error_code ignored;
        std::filesystem::remove_all(config_dir.path(), ignored);
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

std::filesystem::path s_child_dir;

TEST(TranslateDeathTest, UnusableLocaleSettingsEndTheStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string_view file_name;
        std::string_view content;
        std::string_view locale;
        std::string_view message; // a regular expression
    };
    Case const cases[] = {
        { "en-US.ftl", "greeting = Hello\n", "not a locale!",
            "invalid environment variable for the default application locale: " },
        { "en-US.ftl", "greeting = {\n", "en-US", "fail to parse an FTL string: " },
        { "notes.txt", "greeting = Hello\n", "en-US", "fail to language identifier `notes\\.txt`" },
        { "en-US.ftl", "a = 1\na = 2\n", "en-US", "fail to add FTL resources to the bundle: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        test_support::TemporaryFolder config_dir;
        config_dir.write(std::filesystem::path("locale") / c.file_name, c.content);
        auto const start = [&] {
            // The child ends inside the start-up code; its copy of the directory goes when it exits.
            s_child_dir = config_dir.path();
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(s_child_dir, ignored);
            });
            ::setenv("TARN_APP_CONFIG_DIR", config_dir.path().c_str(), 1);
            ::setenv("TARN_APP_LOCALE", std::string(c.locale).c_str(), 1);
            // What start-up does first: the default bundle needs the table and the default locale.
            (void)tarn_core::i18n::default_bundle();
            std::exit(0);
        };
        EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), std::string(c.message));
    }
}

} // namespace

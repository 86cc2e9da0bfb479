/*
 * Exercises the start of the application's settings: loading or creating `app.ini`, filling in
 * defaults, and copying values to environment files and the in-memory store. The fixture gives
 * each test a temporary folder, a fake interpreter and a system theme that can be switched, and
 * most tests change these before calling the loader and then compare the files byte by byte. Later
 * tests make writes fail, or kill a writing process, to show that a file keeps its old or its new
 * content whole. A few plain tests cover the helpers that size text areas, read locale variables
 * and find Python.
 */
#include "vela_engine/extension/init/app_init.hpp"

#include "support/file_text.hpp"

#include <vela_engine/extension/init/settings_store.hpp>

#include <vela_notebook/chat/services.hpp>

#include <tarn_core/application/ini.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <test_support/file_size_limit.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using platform::fluent::LanguageIdentifier;
using test_support::TemporaryFolder;
using vela_engine::extension::init::AppInit;
using vela_engine::extension::init::SettingsStore;
using vela_engine::extension::init::SystemDefaults;

// The mask keeps the set-id and sticky bits next to the read, write and execute bits, so an
// unexpected special bit also fails an exact comparison.
std::filesystem::perms permissions_of(std::filesystem::path const& path)
{
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// Prepares system defaults that do not depend on the machine running the test. Nothing is loaded
// here, so a test can still adjust `m_defaults` and `m_light` before its first call to the loader.
class AppInitLoad : public ::testing::Test {
protected:
    AppInitLoad()
    {
        m_defaults.data_dir = m_root.path() / "data";
        m_defaults.project_dir = "/srv/vela";
        // Reads `m_light` when the loader asks, not now, so a test sets the theme after
        // construction. Left empty, it plays a system whose theme cannot be read.
        m_defaults.light_theme = [this]() -> tarn_core::Result<bool> {
            if (!m_light)
                return tarn_core::error::Error("no theme setting");
            return *m_light;
        };
        m_defaults.supported_locales = { locale("en-US"), locale("zh-CN") };
        auto const bin = m_root.path() / "bin";
        std::filesystem::create_directories(bin);
        m_root.write("bin/python", "#!/bin/sh\n");
        // The search accepts only an executable file, so the stub needs its execute bit before a
        // loader looks for it.
        std::filesystem::permissions(bin / "python", std::filesystem::perms::owner_all);
        m_python = (bin / "python").string();
        // The relative entry comes first to show that the search passes over it and still reaches
        // the absolute folder behind it.
        m_defaults.search_path = "relative:" + bin.string();
    }

    // Takes the value without checking for an error, so the text must be a valid language
    // identifier.
    static LanguageIdentifier locale(std::string_view text) { return LanguageIdentifier::parse(text).release_value(); }

    std::filesystem::path data(std::string_view name) const { return m_defaults.data_dir / name; }

    TemporaryFolder m_root;
    SystemDefaults m_defaults;
    // Three states: true for light, false for dark, empty for a system that gives no answer.
    std::optional<bool> m_light;
    std::string m_python;
    SettingsStore m_store;
};

// Expects the exact bytes: `app.ini` uses CRLF and ends with a line break, while the environment
// files use LF and have none at the end. Dark comes from `m_light`, and zh-CN from the first
// preferred language, which is a supported one.
TEST_F(AppInitLoad, FirstStartWritesTheSettingsAndEnvironmentFilesPrivately)
{
    m_light = false;
    m_defaults.preferred_languages = { "zh-CN", "en-US" };
    auto const settings = AppInit::load(m_defaults, m_store);

    EXPECT_EQ(vela_engine::testing::file_text(data("app.ini")),
        "[Window]\r\ntheme=Dark\r\nlocale=zh-CN\r\n\r\n[Chat]\r\nmodel=glm-4-flash\r\n\r\n[Executor]\r\npython="
            + m_python + "\r\n\r\n[Typst]\r\nresource_dir=/srv/vela\r\n");
    struct File {
        std::string_view name;
        std::string content;
    };
    File const files[] = {
        { "window.env", "VELA_WINDOW_THEME=Dark\nTARN_APP_LOCALE=zh-CN" },
        { "chat.env", "VELA_CHAT_MODEL=glm-4-flash" },
        { "executor.env", "VELA_PYTHON_INTERPRETER=" + m_python },
        { "typst.env", "VELA_TYPST_RESOURCE_DIR=/srv/vela" },
    };
    for (auto const& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(vela_engine::testing::file_text(data(file.name)), file.content);
        EXPECT_EQ(
            permissions_of(data(file.name)), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(
        permissions_of(data("app.ini")), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(permissions_of(m_defaults.data_dir), std::filesystem::perms::owner_all);
    // Comparing the whole map also catches a variable that should not be there, which looking up
    // single names would miss.
    EXPECT_EQ(m_store.snapshot(),
        (std::map<std::string, std::string> { { "TARN_APP_LOCALE", "zh-CN" }, { "VELA_CHAT_MODEL", "glm-4-flash" },
            { "VELA_PYTHON_INTERPRETER", m_python }, { "VELA_TYPST_RESOURCE_DIR", "/srv/vela" },
            { "VELA_WINDOW_THEME", "Dark" } }));
    // No temporary copy under this name may stay behind once the write is done.
    EXPECT_FALSE(std::filesystem::exists(data("app.ini.tmp")));
}

// One write reaches every copy: the document, "app.ini", the section's environment file and the store, and the next
// start reads what was written.
TEST_F(AppInitLoad, SavingASettingWritesEveryCopyTheNextRunReads)
{
    m_light = true;
    auto settings = AppInit::load(m_defaults, m_store);
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        std::string env_file;
        std::string variable; // empty: the setting has no variable
        std::string env_text; // the environment file after the write
    };
    // The cases build on each other, because they share one settings object and one folder. That
    // is why the API key case still expects the model saved just before it. The colour scheme is
    // saved after the locale and yet stands before it in `window.env`, so the order of lines is
    // fixed by the writer and not by the order of saving.
    Case const cases[] = {
        { "Chat", "model", "qwen-plus", "chat.env", "VELA_CHAT_MODEL", "VELA_CHAT_MODEL=qwen-plus" },
        { "Chat", "api_key", "sk-0123456789abcdefghijklmnopqrstuvwxyz", "chat.env",
            std::string(vela_notebook::chat::user_api_key_variable), "VELA_CHAT_MODEL=qwen-plus" },
        { "Window", "locale", "zh-CN", "window.env", "TARN_APP_LOCALE",
            "VELA_WINDOW_THEME=Light\nTARN_APP_LOCALE=zh-CN" },
        { "Window", "color_scheme", "#336699", "window.env", "VELA_WINDOW_COLOR_SCHEME",
            "VELA_WINDOW_THEME=Light\nVELA_WINDOW_COLOR_SCHEME=#336699\nTARN_APP_LOCALE=zh-CN" },
        { "Typst", "resource_dir", "/opt/typst", "typst.env", "VELA_TYPST_RESOURCE_DIR",
            "VELA_TYPST_RESOURCE_DIR=/opt/typst" },
        { "Webview", "zoom", "1.25", "", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.section + "." + c.key);
        TARN_ASSERT_OK(vela_engine::extension::init::save_setting(settings, m_store, c.section, c.key, c.value));
        EXPECT_EQ(tarn_core::application::ini_get(settings.document(), c.section, c.key), c.value);
        // The zoom setting has no variable and no environment file, so only the document and the
        // next start can show it.
        if (!c.env_file.empty()) {
            EXPECT_EQ(vela_engine::testing::file_text(data(c.env_file)), c.env_text);
        }
        if (!c.variable.empty()) {
            EXPECT_EQ(m_store.get(c.variable), c.value);
        }
        // A fresh store holds nothing from the earlier saves, so whatever it returns after this
        // load was read back from disk.
        SettingsStore next_store;
        auto const next_start = AppInit::load(m_defaults, next_store);
        EXPECT_EQ(tarn_core::application::ini_get(next_start.document(), c.section, c.key), c.value);
        if (!c.variable.empty()) {
            EXPECT_EQ(next_store.get(c.variable), c.value) << "the next start's runs read it too";
        }
    }
    EXPECT_EQ(vela_engine::testing::file_text(data("chat.env")).find("sk-"), std::string::npos)
        << "the key stays in the settings file alone";

    // A value with a line break is refused before any copy changes: the store still has the model
    // from the first case, and the file keeps its bytes.
    auto const before = vela_engine::testing::file_text(data("app.ini"));
    EXPECT_TRUE(vela_engine::extension::init::save_setting(settings, m_store, "Chat", "model", "a\nb").is_error());
    EXPECT_EQ(m_store.get("VELA_CHAT_MODEL"), "qwen-plus");
    EXPECT_EQ(vela_engine::testing::file_text(data("app.ini")), before);
}

// The warning depends on the locale found at load time. With en-US and zh-CN supported, an empty
// list and fr-FR both leave the settings without one.
TEST_F(AppInitLoad, WarnsWithoutADefaultLocaleOnly)
{
    struct Case {
        std::vector<std::string> languages;
        bool warned;
    };
    Case const cases[] = { { {}, true }, { { "fr-FR" }, true }, { { "zh-CN" }, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.languages.empty() ? "no language" : c.languages.front());
        // A new folder for each case, so a locale stored by one case cannot silence the warning in
        // the next.
        TemporaryFolder folder;
        auto defaults = m_defaults;
        defaults.data_dir = folder.path() / "data";
        defaults.preferred_languages = c.languages;
        auto const settings = AppInit::load(defaults, m_store);
        // Created after the load, so that the events counted below come from the warning call and
        // not from the start itself.
        tarn_core::trace::CaptureSink capture;
        vela_engine::extension::init::warn_without_default_locale(settings);
        auto const events = capture.events_of("vela_engine::extension::init");
        // Has to be fatal, because the lines below read the first event.
        ASSERT_EQ(events.size(), c.warned ? 1U : 0U);
        if (c.warned) {
            EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
            EXPECT_EQ(events[0].field("message"), "no default locale");
        }
    }
}

// A start that finds the system's theme already stored leaves "app.ini" as it is (the same file, not a new one
// renamed over it).
TEST_F(AppInitLoad, TheSystemThemeWinsAndAMissingOneKeepsTheFile)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> stored;
        std::optional<bool> light;
        std::string theme;
        // Whether `app.ini` must be a different file after the start. In the last case no file
        // existed before, so its creation counts as a replacement too.
        bool replaced;
    };
    Case const cases[] = {
        { "system light over a stored dark", "Dark", true, "Light", true },
        { "system dark over a stored light", "Light", false, "Dark", true },
        { "system light over a stored light", "Light", true, "Light", false },
        { "unreadable system keeps the stored value", "Dark", std::nullopt, "Dark", false },
        { "unreadable system and nothing stored", std::nullopt, std::nullopt, "Light", true },
    };
    // Identifies the file itself and not its content: a new copy renamed over the old one has
    // another inode, even with equal bytes. A missing file gives an empty optional, which differs
    // from any number.
    auto const inode = [](std::filesystem::path const& path) -> std::optional<ino_t> {
        struct stat status { };
        if (::stat(path.c_str(), &status) != 0)
            return std::nullopt;
        return status.st_ino;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's files, so that the case without a stored theme really starts
        // from nothing.
        std::filesystem::remove_all(m_defaults.data_dir);
        if (c.stored) {
            // Every file already as the start would write it, so that only the theme decides.
            m_root.write("data/app.ini",
                "[Window]\r\ntheme=" + *c.stored + "\r\n\r\n[Chat]\r\nmodel=glm-4-flash\r\n\r\n[Executor]\r\npython="
                    + m_python + "\r\n\r\n[Typst]\r\nresource_dir=/srv/vela\r\n");
            std::filesystem::permissions(data("app.ini"),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                std::filesystem::perm_options::replace);
        }
        auto const before = inode(data("app.ini"));
        m_light = c.light;
        auto const settings = AppInit::load(m_defaults, m_store);
        EXPECT_EQ(tarn_core::application::ini_get(settings.document(), "Window", "theme"), c.theme);
        // The file holds the theme alone, because the fixture names no preferred language and so
        // no locale is stored.
        EXPECT_EQ(vela_engine::testing::file_text(data("window.env")), "VELA_WINDOW_THEME=" + c.theme);
        // For a stored Light under a light system both inodes are the same, the comparison is
        // false, and that matches `replaced`. For a stored Dark the rewrite gives a new inode and
        // the comparison is true.
        EXPECT_EQ(inode(data("app.ini")) != before, c.replaced);
        // Whether or not the file was rewritten, its content must agree with the document the
        // loader returned.
        EXPECT_EQ(
            tarn_core::application::parse_ini(vela_engine::testing::file_text(data("app.ini"))), settings.document());
    }
}

TEST_F(AppInitLoad, TakesOnlyASupportedSystemLanguageExactly)
{
    struct Case {
        std::vector<std::string> preferred;
        std::optional<std::string> locale;
    };
    // Only the first preferred language counts: en-GB is unsupported, and en-US behind it is not
    // tried. The underscore in `en_US` is accepted, and the value is stored in the supported form
    // `en-US`.
    Case const cases[] = {
        { { "en-GB", "en-US" }, std::nullopt }, // no fallback to another region, nor to a later language
        { { "en_US" }, "en-US" },
        { { "fr-FR" }, std::nullopt },
        { { "not a language" }, std::nullopt },
        { {}, std::nullopt },
    };
    m_light = true;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.preferred.empty() ? "none" : c.preferred.front());
        std::filesystem::remove_all(m_defaults.data_dir);
        // The stored file has a window section without a locale, so any locale found afterwards
        // was added by this start.
        m_root.write("data/app.ini", "[Window]\r\ncolor_scheme=blue\r\n");
        m_defaults.preferred_languages = c.preferred;
        auto const settings = AppInit::load(m_defaults, m_store);
        auto const locale = tarn_core::application::ini_get(settings.document(), "Window", "locale");
        // Copies the found text into an optional string, so that it has the same type as the
        // expected value and an absent locale compares as empty.
        EXPECT_EQ(locale ? std::optional<std::string>(*locale) : std::nullopt, c.locale);
        EXPECT_EQ(vela_engine::testing::file_text(data("window.env")),
            "VELA_WINDOW_THEME=Light\nVELA_WINDOW_COLOR_SCHEME=blue"
                + (c.locale ? "\nTARN_APP_LOCALE=" + *c.locale : ""));
    }
}

TEST_F(AppInitLoad, AMalformedFileBecomesDefaultsAndNoInterpreterLeavesItsFileAlone)
{
    // The length is given because the data starts with a NUL, where a plain C string would end.
    // The 15 bytes are the 14 written here and the literal's terminator.
    m_root.write("data/app.ini", std::string("\0\xFF[[[=\n]]]\r\n\xEF\xBB", 15));
    m_defaults.search_path = "bin:./bin:"; // relative folders are never searched
    auto const settings = AppInit::load(m_defaults, m_store);
    EXPECT_EQ(tarn_core::application::ini_get(settings.document(), "Chat", "model"), "glm-4-flash");
    // Without an interpreter the start leaves out the setting, its environment file and its
    // variable altogether, and does not store an empty value.
    EXPECT_EQ(tarn_core::application::ini_get(settings.document(), "Executor", "python"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(data("executor.env")));
    EXPECT_EQ(m_store.get("VELA_PYTHON_INTERPRETER"), std::nullopt);
}

// Each value would be damaged by a reader that trims spaces, strips quotes or marks, treats `;` or
// `#` as a comment, or splits at the last `=`.
TEST_F(AppInitLoad, KeepsAwkwardValuesAcrossAWriteAndALoad)
{
    m_light = true;
    std::string const values[] = {
        "C:\\Users\\me\\python.exe",
        "a; not a comment",
        "# not a comment either",
        "key=value=more",
        "\"quoted\" and 'single'",
        "\xEF\xBB\xBF starts with a byte-order mark",
        "caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD",
        "  spaces around  ",
        "[not a section]",
        "",
    };
    {
        // The inner block ends this settings object before the reload, so the comparison below
        // rests on what reached the disk.
        auto settings = AppInit::load(m_defaults, m_store);
        for (std::size_t index = 0; index < std::size(values); ++index)
            TARN_ASSERT_OK(settings.set("Awkward", "key" + std::to_string(index), values[index]));
    }
    auto const reloaded = AppInit::load(m_defaults, m_store);
    for (std::size_t index = 0; index < std::size(values); ++index) {
        SCOPED_TRACE(index);
        // The last value is the empty string. It must come back as a value that is present and
        // empty, since an absent key would not compare equal to it.
        EXPECT_EQ(tarn_core::application::ini_get(reloaded.document(), "Awkward", "key" + std::to_string(index)),
            values[index]);
    }
}

// The file is made of lines, bracketed section names and `=` signs, so these characters in the
// wrong place would be read back as other settings. The check comes before any write.
TEST_F(AppInitLoad, RefusesLineBreaksInValuesAndDelimitersInNamesWithoutWriting)
{
    m_light = true;
    auto settings = AppInit::load(m_defaults, m_store);
    auto const before = vela_engine::testing::file_text(data("app.ini"));
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        std::string_view error;
    };
    // In the first case the text after the line break would form a line of its own in `chat.env`,
    // setting the variable a second time. The NUL case gives its length as 3, because the string
    // would otherwise stop after the `a`.
    Case const cases[] = {
        { "Chat", "model", "a\nVELA_CHAT_MODEL=evil", "fail to save `model` of `Chat`: the value holds CR, LF or NUL" },
        { "Chat", "model", "a\rb", "fail to save `model` of `Chat`: the value holds CR, LF or NUL" },
        { "Chat", "model", std::string("a\0b", 3), "fail to save `model` of `Chat`: the value holds CR, LF or NUL" },
        { "Chat", "a=b", "v",
            "fail to save `a=b` of `Chat`: the key is empty or holds \"[\", \"]\", \"=\", CR, LF or NUL" },
        { "Chat", "[x]", "v",
            "fail to save `[x]` of `Chat`: the key is empty or holds \"[\", \"]\", \"=\", CR, LF or NUL" },
        { "Chat", "", "v", "fail to save `` of `Chat`: the key is empty or holds \"[\", \"]\", \"=\", CR, LF or NUL" },
        { "Ch]at", "model", "v",
            "fail to save the setting: the section name `Ch]at` is empty or holds \"[\", \"]\", \"=\", CR, LF or NUL" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        auto const set = settings.set(c.section, c.key, c.value);
        ASSERT_TRUE(set.is_error());
        EXPECT_EQ(set.error().message(), c.error);
    }
    // Seven refused calls have left the file's bytes and the stored model as they were, so a
    // refusal changes neither disk nor memory.
    EXPECT_EQ(vela_engine::testing::file_text(data("app.ini")), before);
    EXPECT_EQ(tarn_core::application::ini_get(settings.document(), "Chat", "model"), "glm-4-flash");
}

// The new content goes to a temporary file first, so a write that breaks off there never touches
// `app.ini`. The document in memory must follow the disk and keep the old model as well.
TEST_F(AppInitLoad, AFailedWriteLeavesTheOldFileWholeAndTheSettingsAsStored)
{
    m_light = true;
    auto settings = AppInit::load(m_defaults, m_store);
    auto const before = vela_engine::testing::file_text(data("app.ini"));
    auto const document = settings.document();

    // A file-size limit below the new content makes the write of the temporary file fail, as a full disk does.
    auto const set = [&] {
        // The limit is the size of the current file. The new model has 200 characters in place of
        // the 11 of `glm-4-flash`, so the content is 189 bytes too long. The object lives only
        // inside this lambda, which keeps the limit away from the checks below.
        test_support::FileSizeLimit const full(before.size());
        return settings.set("Chat", "model", std::string(200, 'm'));
    }();

    ASSERT_TRUE(set.is_error());
    EXPECT_EQ(set.error().message(),
        "fail to save `model` of `Chat`: fail to write `" + data("app.ini").string() + "`: File too large");
    EXPECT_EQ(vela_engine::testing::file_text(data("app.ini")), before);
    EXPECT_EQ(settings.document(), document) << "the value that was not saved is not kept";
    // The search text ends with a dot, so `app.ini` itself does not match, while a leftover copy
    // with a suffix does, also when its name begins with another dot.
    for (auto const& entry : std::filesystem::directory_iterator(m_defaults.data_dir))
        EXPECT_EQ(entry.path().filename().string().find("app.ini."), std::string::npos) << entry.path();
}

// With a limit of 0 no file can receive a single byte, so `app.ini` is not created. The run still
// gets its defaults and the system's dark theme from the document in memory.
TEST_F(AppInitLoad, DefaultsTheStartCannotWriteHoldForTheRun)
{
    m_light = false;
    auto const settings = [&] {
        test_support::FileSizeLimit const full(0);
        return AppInit::load(m_defaults, m_store);
    }();
    EXPECT_FALSE(std::filesystem::exists(data("app.ini")));
    EXPECT_EQ(tarn_core::application::ini_get(settings.document(), "Chat", "model"), "glm-4-flash");
    EXPECT_EQ(tarn_core::application::ini_get(settings.document(), "Window", "theme"), "Dark");
}

// The presence of the scheme decides, not its content: without the key there are no options, while
// an empty scheme gives a map with an empty string.
TEST_F(AppInitLoad, StorageOptionsComeFromTheStorageScheme)
{
    m_light = true;
    auto settings = AppInit::load(m_defaults, m_store);
    EXPECT_EQ(vela_engine::extension::init::storage_options(settings), std::nullopt);
    TARN_ASSERT_OK(settings.set("Storage", "scheme", ""));
    EXPECT_EQ(vela_engine::extension::init::storage_options(settings),
        tarn_core::json::Map::from_entry("scheme", tarn_core::json::Value(std::string())));
}

TEST(TextareaRows, CountsLinesOrLengthWithAFloorOfThree)
{
    struct Case {
        std::string text;
        std::size_t rows;
    };
    // For text with line breaks the expected rows are the breaks plus two: 5 give 7, 30 give 32,
    // and three CRLF pairs give 5, so a pair counts once. For a single long line the length
    // decides: 450 characters give 5 rows and 2500 give 20. Short texts stay at 3.
    Case const cases[] = {
        { "", 3 },
        { std::string(250, 'a'), 3 },
        { std::string(450, 'a'), 5 },
        { std::string(2500, 'a'), 20 },
        { std::string(5, '\n'), 7 },
        { std::string(30, '\n'), 32 },
        { "a\r\nb", 3 },
        { "a\r\nb\r\nc\r\nd", 5 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(vela_engine::extension::init::textarea_rows(c.text), c.rows);
    }
}

// The first variable that is set and not empty decides, and those after it are ignored. An
// encoding or modifier behind the name is cut off.
TEST(PreferredLanguages, ReadsTheLocaleVariablesInOrder)
{
    using Variables = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Variables variables;
        std::vector<std::string> languages;
    };
    // `LANGUAGE` is a list split at colons. When it is empty, `LC_ALL` is used, and
    // `fr_FR.UTF-8@euro` becomes `fr_FR`. `C` and `POSIX` name no language, yet they still end the
    // search: `LC_MESSAGES=C` gives an empty list although `LANG` is set to German.
    Case const cases[] = {
        { { { "LANGUAGE", "zh_CN:en" }, { "LANG", "de_DE.UTF-8" } }, { "zh_CN", "en" } },
        { { { "LANGUAGE", "" }, { "LC_ALL", "fr_FR.UTF-8@euro" }, { "LANG", "de_DE.UTF-8" } }, { "fr_FR" } },
        { { { "LC_MESSAGES", "C" }, { "LANG", "de_DE.UTF-8" } }, {} },
        { { { "LANG", "en_GB.UTF-8" } }, { "en_GB" } },
        { { { "LANG", "POSIX" } }, {} },
        { {}, {} },
    };
    for (auto const& c : cases) {
        // The variables come from a function, so the test does not have to change the process's
        // real environment. An unset variable gives an empty optional, which differs from one set
        // to an empty string.
        auto const lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto const found = c.variables.find(name);
            return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(vela_engine::extension::init::preferred_languages(lookup), c.languages);
    }
}

// A settings write killed at any moment leaves each file old or new and whole, never a mixture; the copies it was
// writing are gone after the next start.
TEST_F(AppInitLoad, AWriterKilledAtRandomLeavesWholeFilesAndNoCopiesAfterTheNextStart)
{
    m_light = true;
    // Long values make each write take a while, so the kills land inside writes; a torn file would show a value of
    // the wrong length or of two letters.
    constexpr std::size_t value_length = 300'000;
    // Whole means the full length and one repeated letter. The length is checked first, which also
    // keeps `front` from being called on an empty value.
    auto const whole_value = [](std::string_view value) {
        return value.size() == value_length && value.find_first_not_of(value.front()) == std::string_view::npos;
    };
    (void)AppInit::load(m_defaults, m_store);
    // The fixed seed makes the generator repeat its sequence from run to run. Where a kill lands
    // in a write still depends on the machine's timing.
    std::mt19937 random(61);
    std::uniform_int_distribution<int> delay_us(0, 20'000);
    for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE(run);
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block: it loads the settings and writes without end until it
        // is killed, so it cannot run the parent's checks or the rest of the test program.
        if (child == 0) {
            auto settings = AppInit::load(m_defaults, m_store);
            // The letter changes with each write and starts again at `a` after 26, so a mixture of
            // two successive values would show two letters.
            for (std::size_t write = 0;; ++write) {
                (void)settings.set("Chat", "model", std::string(value_length, static_cast<char>('a' + write % 26)));
                vela_engine::extension::init::write_chat_env(settings, m_store);
            }
        }
        // Waits between 5 and 25 milliseconds. The fixed part gives the child time to load the
        // settings and begin writing.
        std::this_thread::sleep_for(std::chrono::microseconds(5'000 + delay_us(random)));
        // SIGKILL cannot be caught, so the child gets no chance to finish a write or to remove its
        // temporary copy.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting for the child makes sure that it is gone before its files are read, and leaves
        // no zombie behind.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        auto const document = tarn_core::application::parse_ini(vela_engine::testing::file_text(data("app.ini")));
        auto const model = tarn_core::application::ini_get(document, "Chat", "model");
        ASSERT_TRUE(model);
        // The default model is accepted too, because an early kill can come before the first long
        // value is in place. The two files are checked separately, since a kill between their
        // writes leaves them with different letters.
        EXPECT_TRUE(*model == "glm-4-flash" || whole_value(*model)) << model->size();
        auto const chat_env = vela_engine::testing::file_text(data("chat.env"));
        ASSERT_TRUE(chat_env.starts_with("VELA_CHAT_MODEL="));
        // 16 is the length of `VELA_CHAT_MODEL=`, which the assertion above has just confirmed as
        // the beginning of the file.
        auto const variable = std::string_view(chat_env).substr(16);
        EXPECT_TRUE(variable == "glm-4-flash" || whole_value(variable)) << variable.size();
    }

    (void)AppInit::load(m_defaults, m_store);
    // Comparing the full set of names finds a leftover copy whatever it is called, and also
    // notices a file that got lost.
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(m_defaults.data_dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "app.ini", "chat.env", "executor.env", "typst.env", "window.env" }));
    EXPECT_EQ(
        permissions_of(data("app.ini")), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A file is removed only if everything fits: a known base name, a suffix of the right form and
// length, and private permissions. If one of these does not match, the file stays, as it may
// belong to the user.
TEST_F(AppInitLoad, TheStartRemovesTheCopiesEarlierWritersLeftAndNothingElse)
{
    m_light = true;
    struct Case {
        std::string_view name;
        std::filesystem::perms permissions;
        bool removed;
    };
    auto const private_file = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // Owner read and write plus read for group and others, which is 0644, against 0600 for the
    // private files.
    auto const shared_file = private_file | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
    Case const cases[] = {
        { "app.ini.Xk3fQ9", private_file, true }, // the earlier writer's temporaries
        { "chat.env.a1b2c3", private_file, true },
        { "secret.key.QWErty", private_file, true },
        { ".app.ini.tmp-Ab12Cd", private_file, true }, // this writer's
        { "app.ini.backup", private_file, false }, // one case, no digit: a name someone chose
        { "app.ini.BACKUP", private_file, false },
        { "app.ini.Xk3fQ9", shared_file, false }, // mkstemp makes them private
        { "app.ini.Xk3fQ", private_file, false },
        { "notes.txt.Xk3fQ9", private_file, false },
    };
    // The folder is emptied for each case, so the same name can appear twice with different
    // permissions. The trace adds the permissions to tell those two apart.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.permissions == private_file ? " private" : " shared"));
        std::filesystem::remove_all(m_defaults.data_dir);
        m_root.write("data/" + std::string(c.name), "[Chat]\r\napi_key=old\r\n");
        std::filesystem::permissions(data(c.name), c.permissions);
        (void)AppInit::load(m_defaults, m_store);
        // The check is for the planted file alone, since the start also creates its usual files in
        // the same folder.
        EXPECT_EQ(std::filesystem::exists(data(c.name)), !c.removed);
    }
}

// Each earlier entry in the search path holds one reason for rejection, so the search must pass
// over all of them to reach the last folder.
TEST(FindPython, TakesAnExecutableRegularFileFromAbsoluteFoldersOnly)
{
    TemporaryFolder root;
    root.write("plain/python", "not executable");
    // A folder normally has execute bits, so a test for those alone would accept this one. Only
    // the check for a regular file turns it down.
    std::filesystem::create_directories(root.path() / "folder/python");
    root.write("good/python", "#!/bin/sh\n");
    std::filesystem::permissions(root.path() / "good/python", std::filesystem::perms::owner_all);
    auto const folder = [&](std::string_view name) { return (root.path() / name).string(); };

    // The path starts with a colon, which makes its first entry empty, followed by a relative
    // folder, a file that is not executable, a directory named `python`, and finally the usable
    // file.
    EXPECT_EQ(vela_engine::extension::init::find_python(
                  ":relative:" + folder("plain") + ":" + folder("folder") + ":" + folder("good")),
        root.path() / "good/python");
    // Without the usable folder nothing is left, and the result is empty and not the nearest
    // candidate. An empty search path gives the same answer.
    EXPECT_EQ(vela_engine::extension::init::find_python(folder("plain") + ":" + folder("folder")), std::nullopt);
    EXPECT_EQ(vela_engine::extension::init::find_python(""), std::nullopt);
}

} // namespace

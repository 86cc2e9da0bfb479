/*
 * Exercises the round trip between NAME=value lines, an environment file on disk and a
 * SettingsStore. The tests of the text form come first, then those that call write_env_file on a
 * temporary folder and compare three results: the file's bytes, the store's values and the logged
 * messages. Together they show that the store ends up with what the file holds after the call,
 * even when the write was refused. The last test covers how a store's values combine with a
 * fallback lookup.
 */
#include "vela_engine/extension/init/env_file.hpp"

#include "support/file_text.hpp"

#include <vela_engine/extension/init/settings_store.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using test_support::TemporaryFolder;
using vela_engine::extension::init::EnvLine;
using vela_engine::extension::init::SettingsStore;
using vela_engine::extension::init::write_env_file;

// An event without a `message` field yields an empty string instead of being skipped, so the size
// of the result is the number of events logged under init_target.
std::vector<std::string> messages(tarn_core::trace::CaptureSink const& capture)
{
    std::vector<std::string> texts;
    for (auto const& event : capture.events_of(vela_engine::extension::init::init_target))
        texts.push_back(event.field("message").value_or(""));
    return texts;
}

TEST(EnvText, ReadsBackWhatItWrites)
{
    // Only the first `=` splits a line, so B keeps `x=y`; quotes, backslashes, `;` and `#` inside
    // a value are plain characters, with no escaping.
    std::vector<EnvLine> const lines { { "A", "" }, { "B", "x=y \"q\" \\ ;#" }, { "C", "caf\xC3\xA9" } };
    auto const text = vela_engine::extension::init::env_text(lines);
    // Lines are joined by LF with none after the last one.
    EXPECT_EQ(text, "A=\nB=x=y \"q\" \\ ;#\nC=caf\xC3\xA9");
    EXPECT_EQ(TARN_ASSERT_OK(vela_engine::extension::init::parse_env_text(text)), lines);
    // A leading UTF-8 byte order mark, CRLF endings, blank lines and `#` lines are accepted and
    // leave no trace. The literal is split after the mark because a hex escape takes every hex
    // digit that follows, and the `A` would be read as part of it.
    EXPECT_EQ(TARN_ASSERT_OK(vela_engine::extension::init::parse_env_text("\xEF\xBB\xBF"
                                                                          "A=1\r\n\r\n# note\r\nB=2")),
        (std::vector<EnvLine> { { "A", "1" }, { "B", "2" } }));
    // Two refusals: a line without `=`, and one whose name is empty.
    for (std::string_view const bad : { "A=1\nno equals", "=value" }) {
        auto const parsed = vela_engine::extension::init::parse_env_text(bad);
        ASSERT_TRUE(parsed.is_error()) << bad;
    }
    EXPECT_EQ(
        vela_engine::extension::init::parse_env_text("A=1\nno equals").error().message(), "line 2 is not NAME=value");
}

TEST(WriteEnvFile, TakesOnlyItsOwnVariablesIntoTheStore)
{
    TemporaryFolder folder;
    SettingsStore store;
    // The store starts with another value, so the check below proves that the written file's value
    // replaces it.
    store.set("VELA_CHAT_MODEL", "from the user's shell");
    tarn_core::trace::CaptureSink capture;
    write_env_file(folder.path(), "chat.env", { { "VELA_CHAT_MODEL", "glm-4-flash" } }, store);
    EXPECT_EQ(vela_engine::testing::file_text(folder.path() / "chat.env"), "VELA_CHAT_MODEL=glm-4-flash");
    EXPECT_EQ(store.get("VELA_CHAT_MODEL"), "glm-4-flash");
    EXPECT_TRUE(messages(capture).empty());
}

TEST(WriteEnvFile, RefusesLineBreaksAndLoadsTheOldFileWithoutForeignNames)
{
    TemporaryFolder folder;
    folder.write("window.env", "VELA_WINDOW_THEME=Dark\nLD_PRELOAD=/tmp/evil.so\nTARN_APP_LOCALE=de-DE");
    SettingsStore store;
    tarn_core::trace::CaptureSink capture;
    // Written as it is, the LF in the first value would start a second line that sets LD_PRELOAD.
    write_env_file(folder.path(), "window.env",
        { { "VELA_WINDOW_THEME", "Light\nLD_PRELOAD=/tmp/evil.so" }, { "TARN_APP_LOCALE", "en-US" } }, store);

    // One bad value refuses the whole write: the valid `en-US` does not reach the file either.
    EXPECT_EQ(vela_engine::testing::file_text(folder.path() / "window.env"),
        "VELA_WINDOW_THEME=Dark\nLD_PRELOAD=/tmp/evil.so\nTARN_APP_LOCALE=de-DE");
    EXPECT_EQ(store.snapshot(),
        (std::map<std::string, std::string> { { "TARN_APP_LOCALE", "de-DE" }, { "VELA_WINDOW_THEME", "Dark" } }));
    // The order matters: the write is refused first, then the old file is loaded and its foreign
    // name skipped.
    EXPECT_EQ(messages(capture),
        (std::vector<std::string> { "fail to write `window.env`: the value of `VELA_WINDOW_THEME` holds CR, LF or NUL",
            "ignore `LD_PRELOAD` in `window.env`" }));
}

TEST(WriteEnvFile, WritesNothingForNoLinesAndLogsAFileThatCannotBeRead)
{
    TemporaryFolder folder;
    SettingsStore store;
    tarn_core::trace::CaptureSink capture;
    write_env_file(folder.path(), "chat.env", {}, store);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "chat.env"));
    EXPECT_TRUE(messages(capture).empty());

    // The folder does not exist, so both the write and the load after it fail, each with its own
    // message.
    write_env_file(folder.path() / "missing", "chat.env", { { "VELA_CHAT_MODEL", "m" } }, store);
    auto const logged = messages(capture);
    ASSERT_EQ(logged.size(), 2U);
    EXPECT_EQ(logged[0], "fail to write `chat.env`: No such file or directory");
    EXPECT_TRUE(logged[1].starts_with("fail to load environment variables: ")) << logged[1];
    EXPECT_EQ(store.get("VELA_CHAT_MODEL"), std::nullopt);
}

// A start writes every environment file again: one that already holds its text, private to its owner, is left as it
// is (the same file, not a new one renamed over it); any other is replaced, private, and what a killed write left
// beside it goes either way.
TEST(WriteEnvFile, ReplacesOnlyAFileThatDiffersFromItsText)
{
    auto constexpr private_mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    auto constexpr shared_mode
        = private_mode | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
    struct Case {
        std::string_view name;
        std::string_view held;
        std::filesystem::perms mode;
        bool replaced;
    };
    // The last case parses to the same variable, but its final LF makes the bytes differ, and that
    // is enough for a replacement.
    Case const cases[] = {
        { "the same text, private", "VELA_CHAT_MODEL=glm-4-flash", private_mode, false },
        { "the same text, readable by others", "VELA_CHAT_MODEL=glm-4-flash", shared_mode, true },
        { "another value, private", "VELA_CHAT_MODEL=deepseek-chat", private_mode, true },
        { "the same text and a line more, private", "VELA_CHAT_MODEL=glm-4-flash\n", private_mode, true },
    };
    // A file renamed over the path brings its own inode, while an untouched file keeps the old
    // one. EXPECT is used because ASSERT cannot return from a lambda that gives back a value.
    auto const inode = [](std::filesystem::path const& path) {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_ino;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        TemporaryFolder folder;
        auto const path = folder.write("chat.env", c.held);
        // Set explicitly, so that the umask of the test run does not decide the mode.
        std::filesystem::permissions(path, c.mode);
        auto const stale = folder.write(".chat.env.tmp-AbC123", "VELA_CHAT_MODEL=half written");
        auto const before = inode(path);
        SettingsStore store;
        tarn_core::trace::CaptureSink capture;

        write_env_file(folder.path(), "chat.env", { { "VELA_CHAT_MODEL", "glm-4-flash" } }, store);

        EXPECT_EQ(inode(path) != before, c.replaced);
        EXPECT_EQ(vela_engine::testing::file_text(path), "VELA_CHAT_MODEL=glm-4-flash");
        EXPECT_EQ(std::filesystem::status(path).permissions(), private_mode);
        EXPECT_FALSE(std::filesystem::exists(stale));
        // The store gets the value even when the file was left alone.
        EXPECT_EQ(store.get("VELA_CHAT_MODEL"), "glm-4-flash");
        EXPECT_TRUE(messages(capture).empty());
    }
}

TEST(SettingsStore, LooksUpItsOwnValuesBeforeTheFallback)
{
    SettingsStore store;
    store.set("VELA_CHAT_MODEL", "glm-4-flash");
    auto const lookup = store.lookup([](std::string_view name) -> std::optional<std::string> {
        return name == "HOME" ? std::optional<std::string>("/home/me") : std::nullopt;
    });
    EXPECT_EQ(lookup("VELA_CHAT_MODEL"), "glm-4-flash");
    EXPECT_EQ(lookup("HOME"), "/home/me");
    EXPECT_EQ(lookup("VELA_WINDOW_THEME"), std::nullopt);
    // The lookup made earlier sees this change, so it reads the store at each call and holds no
    // copy of the values.
    store.set("VELA_CHAT_MODEL", "deepseek-chat");
    EXPECT_EQ(lookup("VELA_CHAT_MODEL"), "deepseek-chat");
}

} // namespace

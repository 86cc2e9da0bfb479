/*
 * Tests how an application finds its name, version, directories and project directory at start,
 * and how the start ends when one cannot be found. Most tests pass their variables in through
 * fixed_variables, so the real environment does not matter. The two death tests change the real
 * environment and the current directory, which is harmless to other tests because EXPECT_EXIT runs
 * its statement in a child process.
 */
#include "tarn_core/application/application.hpp"

#include "support/variables.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <unistd.h>

#include <cstdlib>
#include <regex>

using tarn_core::application::DirectoryMap;
using tarn_core::testing::fixed_variables;
using tarn_core::trace::CaptureSink;

TEST(ApplicationIdentity, TakesStringsFromTheConfigElseThePackageVariables)
{
    struct Case {
        char const* label;
        std::string_view document;
        std::map<std::string, std::string, std::less<>> variables;
        std::string_view name; // empty: fails
        std::string_view version;
        // Decides what a row expects: with a text here the call must fail with exactly that
        // message. The row with an empty variable expects an empty name and still succeeds.
        std::string_view error;
    };
    std::map<std::string, std::string, std::less<>> const package { { "TARN_PKG_NAME", "vela" },
        { "TARN_PKG_VERSION", "0.9.0" } };
    // Name and version are looked up separately: in the second row the name 42 is not a string and
    // comes from the package, while the version still comes from the config.
    Case const cases[] = {
        { "config wins", "name = \"notebook\"\nversion = \"1.2.0\"", package, "notebook", "1.2.0", "" },
        { "non-string name", "name = 42\nversion = \"1.2.0\"", package, "vela", "1.2.0", "" },
        { "empty variable counts", "", { { "TARN_PKG_NAME", "" }, { "TARN_PKG_VERSION", "1" } }, "", "1", "" },
        { "no name", "version = \"1\"", {}, "", "", "fail to get the environment variable `TARN_PKG_NAME`" },
        { "no version", "name = \"n\"", {}, "", "", "fail to get the environment variable `TARN_PKG_VERSION`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const identity
            = tarn_core::application::find_identity(toml::parse(c.document), fixed_variables(c.variables));
        if (!c.error.empty()) {
            ASSERT_TRUE(identity.is_error());
            EXPECT_EQ(identity.error().message(), c.error);
            continue;
        }
        ASSERT_FALSE(identity.is_error());
        EXPECT_EQ(identity.value().name, c.name);
        EXPECT_EQ(identity.value().version, c.version);
    }
}

TEST(ApplicationState, HoldsNameVersionAndBootTime)
{
    tarn_core::state::State state(tarn_core::state::Env::from_name("dev"));
    // The directory does not exist, so no config file adds entries and the count of three below
    // covers only what build_app_state puts in.
    state.load_config(fixed_variables({}), std::filesystem::path("/nonexistent-config-dir"));
    auto const built = TARN_ASSERT_OK(tarn_core::application::build_app_state(std::move(state),
        fixed_variables({ { "TARN_PKG_NAME", "notebook" }, { "TARN_PKG_VERSION", "1.2.0" } }),
        tarn_core::datetime::DateTime::from_unix(1'740'792'615, 123'456'000)));
    EXPECT_EQ(built.env().name(), "dev");
    ASSERT_EQ(built.data().size(), 3U);
    EXPECT_EQ(built.data().find("app.name")->as_string(), "notebook");
    EXPECT_EQ(built.data().find("app.version")->as_string(), "1.2.0");
    auto const booted_at = built.data().find("app.booted_at")->as_string();
    // Only the fraction is fixed, since 123'456'000 nanoseconds print as .123456. Date, time and
    // offset are left open, so the test holds in any time zone.
    EXPECT_TRUE(std::regex_match(booted_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.123456 [+-]\d{4})")))
        << booted_at;
}

TEST(ApplicationDirs, JoinsStringEntriesOntoTheProjectDirectory)
{
    std::filesystem::path const project("/srv/project");
    struct Case {
        char const* label;
        std::string_view document;
        DirectoryMap dirs;
        std::filesystem::path data;
    };
    // An absolute entry such as `/tmp/cache` replaces the project directory, as joining paths does
    // in std::filesystem. A value that is not a string is skipped without an error. Without a
    // usable `data` entry the data directory falls back to `data` under the project.
    Case const cases[] = {
        { "no dirs", "", {}, "/srv/project/data" },
        { "dirs not a table", "dirs = \"x\"", {}, "/srv/project/data" },
        { "strings joined", "[dirs]\ndata = \"data\"\nlogs = \"var/logs\"\ncache = \"/tmp/cache\"",
            { { "data", "/srv/project/data" }, { "logs", "/srv/project/var/logs" }, { "cache", "/tmp/cache" } },
            "/srv/project/data" },
        { "data elsewhere", "[dirs]\ndata = \"store\"", { { "data", "/srv/project/store" } }, "/srv/project/store" },
        { "non-string skipped", "[dirs]\ndata = 5\nlogs = \"logs\"", { { "logs", "/srv/project/logs" } },
            "/srv/project/data" },
        { "the user's folders", "[dirs]\ndata = \"$XDG_DATA_HOME/vela\"\ncache = \"$XDG_CACHE_HOME/vela\"",
            { { "data", "/home/ada/.local/share/vela" }, { "cache", "/var/cache/ada/vela" } },
            "/home/ada/.local/share/vela" },
    };
    // XDG_DATA_HOME is left out on purpose of the last row, which then expects `.local/share`
    // under HOME, while XDG_CACHE_HOME is set and used as given.
    auto const variables = fixed_variables({ { "HOME", "/home/ada" }, { "XDG_CACHE_HOME", "/var/cache/ada" } });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const dirs = tarn_core::application::build_shared_dirs(toml::parse(c.document), project, variables);
        EXPECT_EQ(dirs, c.dirs);
        EXPECT_EQ(tarn_core::application::data_dir_of(dirs, project), c.data);
    }
}

TEST(ApplicationProjectDir, UsesTheManifestVariableElseTheCurrentDirectory)
{
    auto const set = TARN_ASSERT_OK(
        tarn_core::application::find_project_dir(fixed_variables({ { "TARN_MANIFEST_DIR", "/srv/project" } })));
    EXPECT_EQ(set, "/srv/project");

    // Created after the first lookup and before the second, so the single event counted below
    // belongs to the fallback. An empty variable counts as missing here, unlike an empty
    // TARN_PKG_NAME above.
    CaptureSink capture;
    auto const fallback
        = TARN_ASSERT_OK(tarn_core::application::find_project_dir(fixed_variables({ { "TARN_MANIFEST_DIR", "" } })));
    EXPECT_EQ(fallback, std::filesystem::current_path());
    auto const events = capture.events_of("tarn_core::application");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Warn);
    EXPECT_EQ(events[0].field("message"),
        "fail to get the environment variable `TARN_MANIFEST_DIR`; current directory will be used as the project "
        "directory");
}

TEST(ApplicationDeathTest, StateWithoutNameEndsTheStart)
{
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // threads already running in the parent do no harm.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The name must be missing from the config as well as from the environment, so both
    // directories point nowhere and TARN_PKG_NAME is cleared. The last argument is a pattern
    // searched for in what the child writes to stderr.
    EXPECT_EXIT(
        {
            ::setenv("TARN_APP_CONFIG_DIR", "/nonexistent-config-dir", 1);
            ::setenv("TARN_MANIFEST_DIR", "/nonexistent-project", 1);
            ::unsetenv("TARN_APP_CONFIG_URL");
            ::unsetenv("TARN_PKG_NAME");
            (void)tarn_core::application::Application::shared_state();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "fail to get the environment variable `TARN_PKG_NAME`");
}

TEST(ApplicationDeathTest, UndeterminableProjectDirectoryEndsTheStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to enter the directory before removing it, and the process id in the name
    // keeps parallel runs apart. TARN_MANIFEST_DIR is cleared because a set variable would be used
    // and the current directory never asked for.
    EXPECT_EXIT(
        {
            // A current directory that was removed cannot be determined any more.
            auto const gone = std::filesystem::temp_directory_path() / ("tarn-gone-" + std::to_string(::getpid()));
            std::filesystem::create_directories(gone);
            std::filesystem::current_path(gone);
            std::filesystem::remove(gone);
            ::unsetenv("TARN_MANIFEST_DIR");
            (void)tarn_core::application::Application::project_dir();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "project directory does not exist or permissions are insufficient");
}

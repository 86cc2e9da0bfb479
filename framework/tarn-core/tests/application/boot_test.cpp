#include <tarn_core/application/application.hpp>
#include <tarn_core/application/http_client.hpp>
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using tarn_core::application::Application;
using tarn_core::trace::CaptureSink;

namespace {

// What the desktop launcher would run; the boot only builds it.
struct LauncherApp {
    int runs { 0 };
};

class BootProject : public ::testing::Test {
protected:
    // A death-test child runs the test again from the start; it inherits the folder of its parent through the
    // environment, so the parent's TearDown removes what the child wrote.
    void SetUp() override
    {
        if (auto const* inherited = std::getenv(folder_variable)) {
            m_dir = inherited;
            return;
        }
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path()
            / (std::string("tarn-boot-") + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "config");
        ::setenv(folder_variable, m_dir.c_str(), 1);
        m_owner = true;
    }
    void TearDown() override
    {
        if (!m_owner)
            return;
        ::unsetenv(folder_variable);
        std::filesystem::remove_all(m_dir);
    }

    void write(std::filesystem::path const& relative, std::string_view content)
    {
        std::filesystem::create_directories((m_dir / relative).parent_path());
        std::ofstream(m_dir / relative, std::ios::binary) << content;
    }

    // The process environment of a start in the project folder; called inside the death-test child only.
    void use_project_environment(char const* package_name = "notebook")
    {
        ::setenv("TARN_MANIFEST_DIR", m_dir.c_str(), 1);
        ::setenv("TARN_PKG_NAME", package_name, 1);
        ::setenv("TARN_PKG_VERSION", "1.2.0", 1);
        ::setenv("TARN_APP_ENV", "prod", 1);
        ::unsetenv("TARN_APP_CONFIG_DIR");
        ::unsetenv("TARN_APP_CONFIG_URL");
        ::unsetenv("TARN_APP_CONFIG_FORMAT");
    }

    static constexpr char const* folder_variable = "TARN_BOOT_TEST_FOLDER";
    std::filesystem::path m_dir;
    bool m_owner { false };
};

bool has_message(CaptureSink const& capture, std::string_view target, std::string_view message)
{
    auto const events = capture.events_of(target);
    return std::any_of(
        events.begin(), events.end(), [&](auto const& event) { return event.field("message") == message; });
}

} // namespace

TEST_F(BootProject, CreatesMissingDirectoriesAndLogsTheOnesItCannot)
{
    write("existing/keep.txt", "kept");
    write("a-file", "not a directory");
    tarn_core::application::DirectoryMap const dirs {
        { "existing", m_dir / "existing" },
        { "file", m_dir / "a-file" },
        { "blocked", m_dir / "a-file" / "child" },
        { "nested", m_dir / "var" / "logs" / "app" },
    };
    CaptureSink capture;
    tarn_core::application::create_shared_dirs(dirs);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "existing" / "keep.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "a-file"));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "var" / "logs" / "app"));
    auto const events = capture.events_of("tarn_core::application");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
    EXPECT_EQ(events[0].field("message"),
        "fail to create the directory " + (m_dir / "a-file" / "child").string() + ": Not a directory");
}

TEST_F(BootProject, BootsFromTheProjectConfigurationWithoutReadingTheUserSettings)
{
    write("config/config.prod.toml", "secret = \"s\"\n[dirs]\ndata = \"data\"\nlogs = \"var/logs\"\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_project_environment();
            CaptureSink capture;
            auto const app = Application::boot<LauncherApp>();
            bool const booted = app.runs == 0 && Application::name() == "notebook"
                && std::filesystem::is_directory(m_dir / "data") && std::filesystem::is_directory(m_dir / "var/logs")
                && tarn_core::application::shared_http_client() && tarn_core::application::shared_traced_client()
                && tarn_core::application::secret_key()
                    == tarn_core::application::derive_key(tarn_core::application::default_key_context,
                        tarn_core::crypto::as_text(tarn_core::crypto::sha256_digest("s").data(), 32))
                && !has_message(capture, "vela_engine::extension::init", "no default locale")
                && !std::filesystem::exists(m_dir / "data" / "app.ini")
                && !has_message(capture, "tarn_core::application::secret_key",
                    "auto-generated `secret` is used for deriving a secret key");
            std::exit(booted ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BootProject, LeavesTheLocaleOfTheUserSettingsToTheShell)
{
    write("data/app.ini", "[Window]\r\nlocale=en-US\r\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_project_environment();
            CaptureSink capture;
            (void)Application::boot<LauncherApp>();
            bool const quiet = !has_message(capture, "vela_engine::extension::init", "no default locale")
                && has_message(capture, "tarn_core::application::secret_key",
                    "auto-generated `secret` is used for deriving a secret key");
            std::exit(quiet ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BootProject, EndsTheStartOnASecondBoot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_project_environment();
            (void)Application::boot<LauncherApp>();
            (void)Application::boot<LauncherApp>();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "fail to set the secret key");
}

TEST_F(BootProject, EndsTheStartWhenTheInstallationSecretCannotBeRead)
{
    write("data/secret.key", "short");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_project_environment();
            (void)Application::boot<LauncherApp>();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "fail to read the installation secret `.*`: it holds 5 bytes");
}

TEST_F(BootProject, EndsTheStartWhenTheHttpClientCannotBeBuiltOrIsSetTwice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_project_environment("bad\x01name");
            tarn_core::application::init_http_client();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "fail to create an HTTP client: invalid header value for `User-Agent`");
    EXPECT_EXIT(
        {
            use_project_environment();
            tarn_core::application::init_http_client();
            tarn_core::application::init_http_client();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "fail to set an HTTP client for the application");
}

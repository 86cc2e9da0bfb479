#include <tarn_core/application/preferences.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <fstream>

using tarn_core::application::IniDocument;
using tarn_core::application::Preferences;
using tarn_core::application::set_preference;

namespace {

class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path()
            / (std::string("tarn-preferences-") + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static std::string read(std::filesystem::path const& path) { return test_support::read_file(path); }

    [[nodiscard]] std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::filesystem::path m_dir;
};

} // namespace

TEST_F(PreferencesFile, MovesTheSetKeyToTheEndOfItsSectionAndRewritesTheFile)
{
    Preferences preferences { m_dir / "app.ini",
        IniDocument { { { "Window", { { "theme", "dark" }, { "locale", "en-US" } } },
            { "Chat", { { "model", "old" }, { "api_key", "k" }, { "model", "older" } } } } } };
    std::ofstream(preferences.path) << "stale content that is replaced whole";

    ASSERT_FALSE(set_preference(preferences, "Chat", "model", "new").is_error());
    EXPECT_EQ(
        read(preferences.path), "[Window]\r\ntheme=dark\r\nlocale=en-US\r\n\r\n[Chat]\r\napi_key=k\r\nmodel=new\r\n");

    ASSERT_FALSE(set_preference(preferences, "Webview", "zoom", "1.25\n#=é").is_error());
    EXPECT_EQ(read(preferences.path),
        "[Window]\r\ntheme=dark\r\nlocale=en-US\r\n\r\n[Chat]\r\napi_key=k\r\nmodel=new\r\n\r\n[Webview]\r\nzoom=1."
        "25\\n#=é\r\n");

    // The file holds the chat key: readable by its owner only, and no temporary file is left beside it.
    struct stat status { };
    ASSERT_EQ(::stat(preferences.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(files(), std::vector<std::string> { "app.ini" });

    EXPECT_EQ(tarn_core::application::parse_ini(read(preferences.path)), preferences.document);
}

TEST_F(PreferencesFile, KeepsTheValueInMemoryWhenTheFileCannotBeWritten)
{
    Preferences preferences { m_dir / "missing" / "app.ini", {} };
    auto const written = set_preference(preferences, "Window", "locale", "en-US");
    EXPECT_EQ(tarn_core::application::ini_get(preferences.document, "Window", "locale"), "en-US");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(
        written.error().message(), "fail to write `" + preferences.path.string() + "`: No such file or directory");
}

TEST_F(PreferencesFile, ReplacingLeavesTheOldFileWhenTheRenameFails)
{
    // A directory at the path makes the final rename fail after the temporary file was written.
    Preferences preferences { m_dir / "app.ini", {} };
    std::filesystem::create_directories(preferences.path / "child");
    auto const written = set_preference(preferences, "Chat", "api_key", "secret");
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message(), "fail to write `" + preferences.path.string() + "`: Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(preferences.path / "child"));
    EXPECT_EQ(files(), std::vector<std::string> { "app.ini" });
}

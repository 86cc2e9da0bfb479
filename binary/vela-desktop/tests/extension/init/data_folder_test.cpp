#include "vela_engine/extension/init/data_folder.hpp"

#include "support/file_text.hpp"

#include <gtest/gtest.h>
#include <test_support/recording_pools.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using vela_engine::extension::init::data_folder_failures;
using vela_engine::testing::file_text;

// A page of a database in the file format's own header, then the bytes of `tail`: a file that begins as a database.
std::string database_header_then(std::string const& tail)
{
    std::string header("SQLite format 3", 16);
    header.resize(100, '\0');
    header[16] = 0x10; // a page of 4096 bytes
    header[18] = header[19] = 1;
    header[21] = 64;
    header[22] = 32;
    header[23] = 32;
    header[31] = 5; // five pages, of which the file holds less than one
    return header + tail;
}

TEST(DataFolderFailures, NameTheFolderOrTheDatabaseThatCannotBeUsedAndChangeNothing)
{
    struct Case {
        std::string name;
        // What lies in the data folder before the check; none leaves it without a database.
        std::function<void(std::filesystem::path const& folder)> arrange;
        std::vector<std::string> starts;
        std::string detail;
    };
    Case const cases[] = {
        { "a fresh folder", [](auto const&) {}, {}, {} },
        { "random bytes for the database",
            [](auto const& folder) { std::ofstream(folder / "vela.db") << std::string(4096, '\x5a'); },
            { "fail to open the database `" }, "not a database" },
        { "a database cut inside its first page",
            [](auto const& folder) {
                std::ofstream(folder / "vela.db") << database_header_then(std::string(50, '\0'));
            },
            { "fail to open the database `" }, "vela.db" },
        { "the data folder is a file", [](auto const& folder) { std::ofstream(folder / "settings") << "x"; },
            { "fail to write in the data folder `" }, "settings" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::RecordingPools pools { [] { return toml::parse("[[sqlite]]\ndatabase = \"vela.db\"\n"); } };
        c.arrange(pools.directory());
        auto const before = std::filesystem::exists(pools.directory() / "vela.db")
            ? file_text(pools.directory() / "vela.db")
            : std::string();
        // The settings live in the folder itself, except where a file stands in its place.
        auto const folder = std::filesystem::exists(pools.directory() / "settings") ? pools.directory() / "settings"
                                                                                    : pools.directory();

        auto const failures = data_folder_failures(folder, pools.pools(), pools.directory());
        ASSERT_EQ(failures.size(), c.starts.size()) << (failures.empty() ? "" : failures.front());
        for (std::size_t index = 0; index < failures.size(); ++index) {
            EXPECT_TRUE(failures[index].starts_with(c.starts[index])) << failures[index];
            EXPECT_NE(failures[index].find(c.detail), std::string::npos) << failures[index];
        }
        // Nothing was overwritten, and the probe is gone.
        if (!before.empty()) {
            EXPECT_EQ(file_text(pools.directory() / "vela.db"), before);
        }
        EXPECT_FALSE(std::filesystem::exists(pools.directory() / ".vela-write-check"));
    }
}

} // namespace

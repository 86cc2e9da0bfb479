/*
 * Checks where the program's resource files are looked for. A root folder is chosen from an
 * environment value, the folder beside the executable or the build tree, in that order, and the
 * other paths are derived from it. The first test covers the derivation on a fixed path, the
 * others the choice, using temporary install folders.
 */
#include <vela_notebook/resources.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using vela_notebook::build_tree_resources;
using vela_notebook::locate_resources;
using vela_notebook::resources_in;

// Compares paths as text; the folders need not exist for resources_in to name them.
TEST(ResourcePathsTest, InstalledLayoutKeepsEverythingUnderTheRoot)
{
    auto paths = resources_in("/opt/vela/share/vela");
    EXPECT_EQ(paths.root, std::filesystem::path("/opt/vela/share/vela"));
    EXPECT_EQ(paths.npm_modules_dir, std::filesystem::path("/opt/vela/share/vela/third_party/npm/node_modules"));
    EXPECT_EQ(paths.javascript_helper, std::filesystem::path("/opt/vela/share/vela/bin/vela-javascript-helper"));
    EXPECT_EQ(paths.highlight_patterns_dir,
        std::filesystem::path("/opt/vela/share/vela/third_party/npm/node_modules/tm-grammars/patterns"));
}

// Provides two install prefixes that differ in one point: m_prefix has share/vela beside bin,
// m_bare has bin alone. Each test gets fresh ones.
class LocateResourcesTest : public testing::Test {
protected:
    // No executable is created, so the search has to work from the path it is given and not from a
    // file found there.
    void SetUp() override
    {
        std::filesystem::create_directories(m_prefix.path() / "bin");
        std::filesystem::create_directories(m_prefix.path() / "share" / "vela");
        std::filesystem::create_directories(m_bare.path() / "bin");
    }

    test_support::TemporaryFolder m_prefix;
    test_support::TemporaryFolder m_bare;
};

TEST_F(LocateResourcesTest, ChoosesTheVariableThenTheFolderBesideTheExecutableThenTheBuildTree)
{
    auto installed = m_prefix.path() / "share" / "vela";
    // Asked of the library rather than written out, since the place depends on where the build was
    // made.
    auto const build_tree = build_tree_resources().root;
    struct Case {
        std::string name;
        std::optional<std::string> variable;
        std::filesystem::path executable;
        std::filesystem::path root;
    };
    // The variable names a folder the test does not create, and it wins although an installed
    // folder is present. An empty value counts as not set, and an empty executable path leads
    // straight to the build tree.
    Case const cases[] = {
        { "variable wins over the installed folder", "/srv/vela-resources", m_prefix.path() / "bin" / "vela-desktop",
            "/srv/vela-resources" },
        { "empty variable is unset", "", m_prefix.path() / "bin" / "vela-desktop", installed },
        { "installed executable", std::nullopt, m_prefix.path() / "bin" / "vela-desktop", installed },
        { "executable reached through a dotted path", std::nullopt, m_prefix.path() / "bin" / "." / "vela-desktop",
            installed },
        { "no share folder beside the executable", std::nullopt, m_bare.path() / "bin" / "vela-desktop", build_tree },
        { "unknown executable", std::nullopt, {}, build_tree },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The view borrows the string held by the case, which outlives the call.
        auto found
            = locate_resources(c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt, c.executable);
        // Normalising both sides lets "bin/./vela-desktop" match the installed folder, however
        // many dots the result still carries.
        EXPECT_EQ(found.root.lexically_normal(), c.root.lexically_normal());
    }
}

// The table above compares the fallback with itself, so here its content is checked: the
// configuration folder and an npm package must really be there, which needs the npm packages to be
// in place.
TEST_F(LocateResourcesTest, BuildTreeFallbackPointsAtFilesThatExist)
{
    auto found = locate_resources(std::nullopt, m_bare.path() / "bin" / "vela-desktop");
    EXPECT_TRUE(std::filesystem::is_directory(found.root / "config")) << found.root;
    EXPECT_TRUE(std::filesystem::is_directory(found.npm_modules_dir / "tm-grammars")) << found.npm_modules_dir;
}

} // namespace

/*
 * Checks through one table how a configured path becomes a full one, given a project folder and an
 * optional home folder.
 */
#include "tarn_ui/application/resolve_path.hpp"

#include <gtest/gtest.h>

namespace tarn_ui::application {
namespace {

TEST(ResolvePath, ProjectHomeAndAbsolutePaths)
{
    std::filesystem::path const project = "/srv/project";
    struct Case {
        char const* text;
        std::optional<std::filesystem::path> home;
        std::filesystem::path expected;
    };
    // Only "~/" stands for the home folder, so "~icons" is an ordinary relative name. Without a
    // home, the "~/" is dropped and the rest lands under the project.
    Case const cases[] = {
        { "", "/home/ada", "/srv/project" },
        { "/etc/vela/icon.png", "/home/ada", "/etc/vela/icon.png" },
        { "~/icons/a.png", "/home/ada", "/home/ada/icons/a.png" },
        { "~/icons/a.png", std::nullopt, "/srv/project/icons/a.png" },
        { "~icons", "/home/ada", "/srv/project/~icons" },
        { "public/favicon.ico", "/home/ada", "/srv/project/public/favicon.ico" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(resolve_path(test.text, project, test.home), test.expected);
    }
}

} // namespace
} // namespace tarn_ui::application

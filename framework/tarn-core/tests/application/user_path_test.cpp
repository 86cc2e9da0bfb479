#include "tarn_core/application/user_path.hpp"

#include "support/variables.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using tarn_core::application::resolve_user_path;
using tarn_core::testing::fixed_variables;
using Variables = std::map<std::string, std::string, std::less<>>;

TEST(ResolveUserPath, NamesTheUsersFoldersAndJoinsTheRestOntoTheProject)
{
    std::filesystem::path const project("/opt/vela/share/vela");
    struct Case {
        std::string_view text;
        Variables variables;
        std::filesystem::path path;
    };
    Variables const home { { "HOME", "/home/ada" } };
    Case const cases[] = {
        { "", home, project },
        { "data/vela.db", home, "/opt/vela/share/vela/data/vela.db" },
        { "/var/lib/vela", home, "/var/lib/vela" },
        { "~/notes", home, "/home/ada/notes" },
        // The defaults below the home folder while a variable is unset, empty or relative.
        { "$XDG_DATA_HOME/vela", home, "/home/ada/.local/share/vela" },
        { "$XDG_CACHE_HOME/vela", { { "HOME", "/home/ada" }, { "XDG_CACHE_HOME", "" } }, "/home/ada/.cache/vela" },
        { "$XDG_CONFIG_HOME/vela", { { "HOME", "/home/ada" }, { "XDG_CONFIG_HOME", "cfg" } },
            "/home/ada/.config/vela" },
        { "$XDG_DATA_HOME/vela/vela.db", { { "HOME", "/home/ada" }, { "XDG_DATA_HOME", "/data/ada" } },
            "/data/ada/vela/vela.db" },
        { "$XDG_DATA_HOME", { { "XDG_DATA_HOME", "/data/ada" } }, "/data/ada" },
        // Without a home folder the project stands for it.
        { "$XDG_DATA_HOME/vela", {}, "/opt/vela/share/vela/.local/share/vela" },
        { "~/notes", { { "HOME", "" } }, "/opt/vela/share/vela/notes" },
        // Only the whole name counts; anything else is a relative path like any other.
        { "$XDG_DATA_HOMER/vela", home, "/opt/vela/share/vela/$XDG_DATA_HOMER/vela" },
        { "$HOME/vela", home, "/opt/vela/share/vela/$HOME/vela" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(resolve_user_path(c.text, project, fixed_variables(c.variables)), c.path);
    }
}

} // namespace

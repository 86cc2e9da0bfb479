/*
 * Feeds choose_env a table of argument lists and variable maps and checks the kind and name of the
 * Env it returns. The maps reach it through a lookup function, so each row brings its own
 * variables and none are set in the process.
 */
#include "tarn_core/state/env.hpp"

#include "support/variables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarn_core::state::Env;

TEST(Env, ChoosesFromArgumentThenVariableThenProd)
{
    struct Case {
        char const* label;
        std::vector<std::string> arguments;
        std::map<std::string, std::string, std::less<>> variables;
        Env::Kind kind;
        std::string name;
    };
    // A `--env=` argument beats TARN_APP_ENV, which beats the default prod. An empty value still
    // counts as a choice: `--env=` with the variable at dev gives Custom with an empty name, not
    // dev.
    Case const cases[] = {
        { "nothing set", {}, {}, Env::Kind::Prod, "prod" },
        { "argument wins", { "--env=dev" }, { { "TARN_APP_ENV", "prod" } }, Env::Kind::Dev, "dev" },
        { "first argument decides", { "-v", "--env=staging", "--env=dev" }, {}, Env::Kind::Custom, "staging" },
        { "empty argument", { "--env=" }, { { "TARN_APP_ENV", "dev" } }, Env::Kind::Custom, "" },
        { "invalid UTF-8 skipped", { "--env=\xff", "--env=dev" }, {}, Env::Kind::Dev, "dev" },
        { "variable", {}, { { "TARN_APP_ENV", "staging" } }, Env::Kind::Custom, "staging" },
        { "empty variable", {}, { { "TARN_APP_ENV", "" } }, Env::Kind::Custom, "" },
        { "case-sensitive", { "--env=DEV" }, {}, Env::Kind::Custom, "DEV" },
        { "prod by variable", { "--environment=dev" }, { { "TARN_APP_ENV", "prod" } }, Env::Kind::Prod, "prod" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const env = tarn_core::state::choose_env(c.arguments, tarn_core::testing::fixed_variables(c.variables));
        EXPECT_EQ(env.kind(), c.kind);
        EXPECT_EQ(env.name(), c.name);
    }
}

/*
 * Works out which environment the process runs in. choose_env takes the first --env= argument,
 * then the TARN_APP_ENV variable, then prod. app_env feeds it the real command line and variables
 * and keeps the answer for the life of the process.
 */
#include <tarn_core/state/env.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>

#include <string>
#include <vector>

namespace tarn_core::state {

namespace {

    // The arguments after the program's name, from the kernel's copy of the command line.
    std::vector<std::string> process_arguments()
    {
        std::vector<std::string> arguments;
        auto const read = platform::base::read_file("/proc/self/cmdline");
        // An unreadable command line counts as one without arguments, so the choice falls to the
        // variable.
        if (read.is_error())
            return arguments;
        auto const& content = read.value();
        std::size_t start = 0;
        while (start < content.size()) {
            // The arguments are separated by zero bytes. "app\0--env=dev\0" gives app and
            // --env=dev; the final zero byte adds no empty argument, since start then equals the
            // size.
            auto end = content.find('\0', start);
            if (end == std::string::npos)
                end = content.size();
            arguments.emplace_back(content, start, end - start);
            start = end + 1;
        }
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        return arguments;
    }

} // namespace

Env Env::from_name(std::string_view name)
{
    if (name == "prod")
        return Env(Kind::Prod, "prod");
    if (name == "dev")
        return Env(Kind::Dev, "dev");
    return Env(Kind::Custom, std::string(name));
}

Env choose_env(std::span<std::string const> arguments, VariableLookup const& variables)
{
    constexpr std::string_view prefix = "--env=";
    for (auto const& argument : arguments) {
        // An argument that is not valid UTF-8 is passed over instead of ending the search.
        if (!platform::base::text::is_valid_utf8(argument) || !argument.starts_with(prefix))
            continue;
        return Env::from_name(std::string_view(argument).substr(prefix.size()));
    }
    if (auto name = variables("TARN_APP_ENV"))
        return Env::from_name(*name);
    return Env::from_name("prod");
}

Env const& app_env()
{
    // Computed on the first call only; a later change to the variable has no effect.
    static Env const env = [] {
        auto const arguments = process_arguments();
        return choose_env(arguments, process_variables());
    }();
    return env;
}

} // namespace tarn_core::state

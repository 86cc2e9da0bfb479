#pragma once

#include <vela_notebook/typst/engine.hpp>

#include <stdlib.h>
#include <test_support/temporary_folder.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::typst::testing {

using ::test_support::TemporaryFolder;

// Sets (or, with no value, removes) an environment variable and puts the old value back at the end.
class EnvironmentVariable {
public:
    EnvironmentVariable(char const* name, std::optional<std::string> const& value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvironmentVariable(EnvironmentVariable const&) = delete;
    EnvironmentVariable& operator=(EnvironmentVariable const&) = delete;

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

// Runs the process-wide engine with `settings` and puts the settings it had back at the end, even when an assertion
// ends the test early.
class EngineSettingsGuard {
public:
    explicit EngineSettingsGuard(EngineSettings settings)
        : m_previous(typst_engine_settings())
    {
        set_typst_engine_settings(std::move(settings));
    }
    ~EngineSettingsGuard() { set_typst_engine_settings(m_previous); }
    EngineSettingsGuard(EngineSettingsGuard const&) = delete;
    EngineSettingsGuard& operator=(EngineSettingsGuard const&) = delete;

private:
    EngineSettings m_previous;
};

// Makes `folder` the process's working folder and goes back to the previous one at the end; `changed()` is false
// when either folder could not be entered.
class CurrentFolder {
public:
    explicit CurrentFolder(std::filesystem::path const& folder)
    {
        std::error_code error;
        m_previous = std::filesystem::current_path(error);
        if (error)
            return;
        std::filesystem::current_path(folder, error);
        m_changed = !error;
    }
    ~CurrentFolder()
    {
        if (!m_changed)
            return;
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    CurrentFolder(CurrentFolder const&) = delete;
    CurrentFolder& operator=(CurrentFolder const&) = delete;

    [[nodiscard]] bool changed() const { return m_changed; }

private:
    std::filesystem::path m_previous;
    bool m_changed { false };
};

inline void write_file(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using test_support::read_file;

// Writes a package into a package folder ("<folder>/typst/packages/preview/<name>/<version>") with one entry file.
inline void write_package(
    std::filesystem::path const& folder, std::string_view name, std::string_view version, std::string_view entry_source)
{
    auto const package = folder / "typst" / "packages" / "preview" / std::string(name) / std::string(version);
    write_file(package / "typst.toml",
        "[package]\nname = \"" + std::string(name) + "\"\nversion = \"" + std::string(version)
            + "\"\nentrypoint = \"lib.typ\"\n");
    write_file(package / "lib.typ", entry_source);
}

// The width and height in the IHDR chunk of PNG bytes; none when they are not a PNG.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::vector<std::uint8_t> const& png)
{
    static constexpr std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin()))
        return std::nullopt;
    auto const big_endian = [&png](std::size_t at) {
        return (std::uint32_t { png[at] } << 24) | (std::uint32_t { png[at + 1] } << 16)
            | (std::uint32_t { png[at + 2] } << 8) | std::uint32_t { png[at + 3] };
    };
    return std::pair { big_endian(16), big_endian(20) };
}

} // namespace vela_notebook::typst::testing

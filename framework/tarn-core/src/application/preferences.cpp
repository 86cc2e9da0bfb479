#include <tarn_core/application/preferences.hpp>

#include <platform/base/file.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace tarn_core::application {

using error::Error;

namespace {

    Error system_error(int code)
    {
        return Error(std::error_code(code, std::system_category()).message());
    }

    Result<std::string> read_file(std::filesystem::path const& path)
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!file)
            return system_error(errno);
        std::string content;
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
            content.append(buffer, read);
        if (std::ferror(file.get()))
            return system_error(EIO);
        return content;
    }

} // namespace

Result<void> set_preference(Preferences& preferences, std::string_view section, std::string_view key, std::string value)
{
    auto& sections = preferences.document.sections;
    auto found = std::find_if(sections.begin(), sections.end(),
        [&](IniSection const& candidate) { return candidate.name && *candidate.name == section; });
    if (found == sections.end()) {
        sections.push_back({ std::string(section), {} });
        found = std::prev(sections.end());
    }
    auto& entries = found->entries;
    std::erase_if(entries, [&](IniEntry const& entry) { return entry.key == key; });
    entries.push_back({ std::string(key), std::move(value) });

    // The file may hold keys: private to its owner, and replaced whole or not at all.
    auto const written = platform::base::replace_file(
        preferences.path, write_ini(preferences.document), platform::base::FileAccess::Private);
    if (written.is_error())
        return Error(written.error().message);
    return {};
}

AppInit AppInit::load(std::filesystem::path path)
{
    auto content = read_file(path);
    auto document = content.is_error() ? IniDocument {} : parse_ini(content.value());
    return AppInit(Preferences { std::move(path), std::move(document) });
}

} // namespace tarn_core::application

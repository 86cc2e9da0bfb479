#include <tarn_core/application/preferences.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace tarn_core::application {

using error::Error;

namespace {

    constexpr std::string_view preferences_target = "tarn_core::application::preferences";

    Error system_error(int code)
    {
        return Error(std::error_code(code, std::system_category()).message());
    }

    // Closes the descriptor and removes the temporary file unless it was renamed into place.
    struct TemporaryFile {
        std::string path;
        int descriptor { -1 };
        bool renamed { false };

        TemporaryFile() = default;
        TemporaryFile(TemporaryFile const&) = delete;
        TemporaryFile& operator=(TemporaryFile const&) = delete;
        ~TemporaryFile()
        {
            if (descriptor >= 0)
                ::close(descriptor);
            if (!renamed && !path.empty())
                ::unlink(path.c_str());
        }
    };

    Result<void> write_all(int descriptor, std::string_view content)
    {
        while (!content.empty()) {
            auto const written = ::write(descriptor, content.data(), content.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return system_error(errno);
            }
            content.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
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

Result<void> replace_file(std::filesystem::path const& path, std::string_view content)
{
    TemporaryFile temporary;
    // mkstemp creates the file with mode 0600.
    std::string pattern = path.string() + ".XXXXXX";
    temporary.descriptor = ::mkstemp(pattern.data());
    if (temporary.descriptor < 0)
        return system_error(errno);
    temporary.path = pattern;
    TARN_TRY(write_all(temporary.descriptor, content));
    if (::fsync(temporary.descriptor) != 0)
        return system_error(errno);
    if (::close(temporary.descriptor) != 0) {
        temporary.descriptor = -1;
        return system_error(errno);
    }
    temporary.descriptor = -1;
    if (::rename(temporary.path.c_str(), path.c_str()) != 0)
        return system_error(errno);
    temporary.renamed = true;
    return {};
}

void set_preference(Preferences& preferences, std::string_view section, std::string_view key, std::string value)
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

    auto const written = replace_file(preferences.path, write_ini(preferences.document));
    if (written.is_error()) {
        TARN_ERROR(preferences_target,
            { "message", fmt::format("fail to write `{}`: {}", preferences.path.string(), written.error().message()) });
    }
}

AppInit AppInit::load(std::filesystem::path path)
{
    auto content = read_file(path);
    auto document = content.is_error() ? IniDocument {} : parse_ini(content.value());
    return AppInit(Preferences { std::move(path), std::move(document) });
}

} // namespace tarn_core::application

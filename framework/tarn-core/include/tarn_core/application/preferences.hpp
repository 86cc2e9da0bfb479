#pragma once

#include <tarn_core/application/ini.hpp>
#include <tarn_core/result.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace tarn_core::application {

/// The user settings file and its document, owned by the caller.
struct Preferences {
    std::filesystem::path path;
    IniDocument document;
};

/// Sets `key` of the section `section` (added at the end when missing; the key moves to the end of its section and
/// occurs once) and rewrites the whole file with `write_ini` through `platform::base::replace_file`: the file is
/// replaced at once, readable by its owner only, or left unchanged (a crash at any moment leaves the old or the new
/// file whole). A failed write fails with "fail to write `<path>`: <error>"; the document keeps the value, and the
/// caller decides whether it stays. The caller serialises calls on one `Preferences`.
[[nodiscard]] Result<void> set_preference(
    Preferences& preferences, std::string_view section, std::string_view key, std::string value);

/// The desktop shell's user settings: the preferences of "app.ini" in the data directory.
class AppInit {
public:
    /// Reads the settings file at `path`; an unreadable file gives an empty document. The shell rewrites the file
    /// while the program runs, so a reader loads it when it needs it rather than keeping a copy.
    static AppInit load(std::filesystem::path path);

    [[nodiscard]] Preferences& preferences() { return m_preferences; }
    [[nodiscard]] Preferences const& preferences() const { return m_preferences; }

private:
    explicit AppInit(Preferences preferences)
        : m_preferences(std::move(preferences))
    {
    }

    Preferences m_preferences;
};

} // namespace tarn_core::application

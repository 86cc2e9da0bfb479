#pragma once

#include <tarn_core/application/preferences.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/state/variables.hpp>

#include <platform/fluent/language_identifier.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::extension::init {

class SettingsStore;
class SettingsWriter;

/// Told, on the thread that changed the settings, that a setting written behind could not be saved: the error
/// ("fail to save `<key>` of `<section>`: fail to write `<path>`: <reason>") and the document the file still holds.
using SettingFailed = std::function<void(std::string message, tarn_core::application::IniDocument held)>;

/// The variable of `executor.env` through which the Python binding finds its interpreter.
constexpr std::string_view python_variable = "VELA_PYTHON_INTERPRETER";

/// What the system offers when the settings get their defaults. `system_defaults()` reads this machine.
struct SystemDefaults {
    /// Where "app.ini" and the environment files live; created with mode 0700 when missing.
    std::filesystem::path data_dir;
    std::filesystem::path project_dir;
    /// Whether the desktop asks for a light theme (true) or a dark one (false); a failure keeps the setting.
    std::function<tarn_core::Result<bool>()> light_theme;
    /// The user's preferred interface languages, first preferred first.
    std::vector<std::string> preferred_languages;
    std::vector<platform::fluent::LanguageIdentifier> supported_locales;
    /// The value of `PATH`.
    std::string search_path;
};

/// The defaults of this machine: the framework's data and project directories and supported locales, the desktop's
/// colour scheme, and the languages and search path of the process environment.
[[nodiscard]] SystemDefaults system_defaults();

/// The preferred languages that `variables` name: the list of `LANGUAGE`, else the first of `LC_ALL`,
/// `LC_MESSAGES` and `LANG` that is set; codesets and modifiers ("zh_CN.UTF-8@pinyin") cut off, "C" and "POSIX"
/// left out.
[[nodiscard]] std::vector<std::string> preferred_languages(tarn_core::state::VariableLookup const& variables);

/// The first file named "python" in the absolute folders of `search_path` (relative entries are skipped) that is a
/// regular file its user may execute, as an absolute path; none when no folder has one.
[[nodiscard]] std::optional<std::filesystem::path> find_python(std::string_view search_path);

/// The user's settings, "app.ini" in the data directory, completed with the system's defaults at load.
class AppInit {
public:
    /// Reads the settings (a missing, unreadable or malformed file gives an empty document), fills the missing keys
    /// from `defaults`, saving each, and writes the environment files into `store`.
    static AppInit load(SystemDefaults const& defaults, SettingsStore& store);

    /// The process's settings, loaded from `system_defaults()` into `SettingsStore::shared()` at the first call. The
    /// window seeds its own copy from them; `save_setting` into the process's store keeps them equal to that copy.
    static AppInit& shared();

    [[nodiscard]] tarn_core::application::IniDocument const& document() const { return m_preferences.document; }
    /// The folder of "app.ini", where the environment files go too.
    [[nodiscard]] std::filesystem::path folder() const { return m_preferences.path.parent_path(); }

    /// Sets `key` of `section` and rewrites "app.ini" at once. A section or key that is empty or holds "[", "]",
    /// "=", CR, LF or NUL, or a value with CR, LF or NUL, is refused with an error and nothing changes. A failed
    /// write fails with "fail to save `<key>` of `<section>`: fail to write `<path>`: <reason>" and the settings stay
    /// as the file holds them, so that nothing shows a value that was not saved. With a writer (`write_behind`) the
    /// document takes the value at once and the writer rewrites the file; a failure of that write goes to `failed`
    /// instead, which should take back the document the file holds (`restore_settings`).
    tarn_core::Result<void> set(
        std::string_view section, std::string_view key, std::string value, SettingFailed failed = {});

    /// From now on "app.ini" and the environment files are written by `writer`, shared by every copy of these
    /// settings; none writes them in place again.
    void write_behind(std::shared_ptr<SettingsWriter> writer) { m_writer = std::move(writer); }
    [[nodiscard]] SettingsWriter* writer() const { return m_writer.get(); }
    /// How many times `restore_settings` took a document back: controls that keep what the user picked show the
    /// stored values again when it changes.
    [[nodiscard]] std::uint64_t restored() const { return m_restored; }

    /// The path of "app.ini".
    [[nodiscard]] std::filesystem::path const& path() const { return m_preferences.path; }

private:
    friend tarn_core::Result<void> save_setting(
        AppInit&, SettingsStore&, std::string_view, std::string_view, std::string, SettingFailed);
    friend void restore_settings(AppInit&, SettingsStore&, tarn_core::application::IniDocument);
    enum class Unsaved : bool { Dropped, Kept };
    tarn_core::Result<void> store(
        std::string_view section, std::string_view key, std::string value, Unsaved unsaved, SettingFailed failed);

    explicit AppInit(tarn_core::application::Preferences preferences)
        : m_preferences(std::move(preferences))
    {
    }

    tarn_core::application::Preferences m_preferences;
    std::shared_ptr<SettingsWriter> m_writer;
    std::uint64_t m_restored = 0;
};

/// Sets `key` of `section` in `settings` and writes every copy the system keeps of it: "app.ini", the section's
/// environment file and its variables in `store` (sections `Window`, `Chat`, `Executor`, `Typst`) and, when `store`
/// is the process's own, the process's settings (`shared()`, once loaded). The settings views change a setting through
/// it alone. Fails, changing nothing, on a name or value that `AppInit::set` refuses. With a writer the copies change
/// at once, the files are written behind, and a failure to write "app.ini" goes to `failed`.
tarn_core::Result<void> save_setting(AppInit& settings, SettingsStore& store, std::string_view section,
    std::string_view key, std::string value, SettingFailed failed = {});

/// Takes back `held`, the document "app.ini" holds after a write behind failed, into `settings`, the environment
/// files' variables in `store` and, as `save_setting` does, the process's settings.
void restore_settings(AppInit& settings, SettingsStore& store, tarn_core::application::IniDocument held);

/// Warns "no default locale" when `settings` name no `locale` of section `Window`.
void warn_without_default_locale(AppInit const& settings);

/// Each rewrites its environment file from its section (nothing when the section is absent) and takes its
/// variables into `store`: `window.env` (VELA_WINDOW_THEME, VELA_WINDOW_COLOR_SCHEME, TARN_APP_LOCALE), `chat.env`
/// (VELA_CHAT_MODEL), `executor.env` (the interpreter variable) and `typst.env` (VELA_TYPST_RESOURCE_DIR).
void write_window_env(AppInit const& settings, SettingsStore& store);
void write_chat_env(AppInit const& settings, SettingsStore& store);
void write_executor_env(AppInit const& settings, SettingsStore& store);
void write_typst_env(AppInit const& settings, SettingsStore& store);

/// The base of the cloud storage requests: `scheme` of section `Storage` as the map's only entry; none without it.
[[nodiscard]] std::optional<tarn_core::json::Map> storage_options(AppInit const& settings);

/// The rows of a text area showing `text`: its line feeds plus two, or one row per started 100 bytes up to 20,
/// whichever is larger, and at least 3.
[[nodiscard]] std::size_t textarea_rows(std::string_view text);

} // namespace vela_engine::extension::init

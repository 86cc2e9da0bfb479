/*
 * Loads the user's settings from app.ini in the data folder, fills in defaults, and mirrors
 * sections into environment files and the settings store. At start, load prepares the folder,
 * reads the document, then sets each section's defaults before writing that section's environment
 * file. Later changes go through save_setting, which stores the value and rewrites the matching
 * file, while restore_settings puts a whole earlier document back. The document is the source and
 * the environment files follow from it, so it has to change first. One instance belongs to the
 * process, and changes made through another instance on the shared store are copied into its
 * document.
 */
#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/env_file.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/extension/init/settings_writer.hpp>
#include <vela_engine/service/path_text.hpp>

#include <vela_notebook/chat/services.hpp>

#include <tarn_core/application/application.hpp>
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/i18n/bundle_table.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>
#include <platform/webview/system_theme.hpp>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace vela_engine::extension::init {

using tarn_core::Result;
using tarn_core::application::IniDocument;
using tarn_core::application::Preferences;
using tarn_core::error::Error;

namespace {

    constexpr std::string_view chat_model_default = "glm-4-flash";

    // A file that cannot be read gives an empty document, so a first start without app.ini goes on
    // to the defaults.
    IniDocument read_document(std::filesystem::path const& path)
    {
        auto const content = platform::base::read_file(path);
        if (content.is_error())
            return {};
        return tarn_core::application::parse_ini(content.value());
    }

    // The folder is private to its user: it holds the settings and, through them, paths and the chat model.
    void ensure_private_folder(std::filesystem::path const& folder)
    {
        std::error_code error;
        // An existing folder keeps the permissions it has; only a folder made here gets the
        // private mode.
        if (std::filesystem::exists(folder, error))
            return;
        std::filesystem::create_directories(folder.parent_path(), error);
        // Only the parents come from create_directories, which takes no mode. The last folder is
        // made with mkdir so that it is private from the moment it exists. EEXIST is accepted
        // because another process may have made it since the check above.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            TARN_ERROR(init_target,
                { "message",
                    fmt::format("fail to create `{}`: {}", folder.string(),
                        std::error_code(errno, std::system_category()).message()) });
        }
    }

    bool holds_any(std::string_view text, std::string_view characters)
    {
        return text.find_first_of(characters) != std::string_view::npos;
    }

    // The lengths are given explicitly because a view built from the bare literal would end at the
    // NUL and leave it out of the set.
    constexpr std::string_view line_breaks_and_nul { "\r\n\0", 3 };
    constexpr std::string_view name_delimiters { "[]=\r\n\0", 6 };

    // What the start cannot write is shown once by the data folder's check; here it is logged.
    void log_failure(Result<void> const& result)
    {
        if (result.is_error())
            TARN_ERROR(init_target, { "message", result.error().message() });
    }

    // Collects the variables of one section and writes them as one environment file. A section
    // absent from the document writes nothing, and a key absent from the section is left out of
    // the lines. The pairs map a key of the document to the variable that carries it.
    void write_section_env(AppInit const& settings, std::string_view section, std::string_view file_name,
        std::initializer_list<std::pair<std::string_view, std::string_view>> keys_to_variables, SettingsStore& store)
    {
        if (!tarn_core::application::ini_section(settings.document(), section))
            return;
        std::vector<EnvLine> lines;
        for (auto const& [key, variable] : keys_to_variables) {
            if (auto const value = tarn_core::application::ini_get(settings.document(), section, key))
                lines.push_back({ std::string(variable), std::string(*value) });
        }
        // With a writer the file goes through the same writer that AppInit::store uses for
        // app.ini; without one it is written directly.
        if (auto* writer = settings.writer())
            write_env_file_behind(*writer, settings.folder(), file_name, lines, store);
        else
            write_env_file(settings.folder(), file_name, lines, store);
    }

    // Whether `name` is a copy that the settings writer of earlier versions left beside `file` when it was killed:
    // "<file>." and six letters and digits from mkstemp, which mixes cases and digits (so a name such as
    // "app.ini.backup" is never taken for one), as a private regular file.
    bool is_earlier_copy(std::filesystem::directory_entry const& entry, std::string_view file)
    {
        auto const name = entry.path().filename().string();
        // The 7 is the dot and six characters: for "app.ini" the name must have 14, as
        // "app.ini.aB3xYz" does. This check also guarantees that suffix[0] below exists.
        if (name.size() != file.size() + 7 || !name.starts_with(file) || name[file.size()] != '.')
            return false;
        auto const suffix = std::string_view(name).substr(file.size() + 1);
        int const lower = std::islower(static_cast<unsigned char>(suffix[0])) != 0;
        bool mixed = false;
        for (char const c : suffix) {
            auto const byte = static_cast<unsigned char>(c);
            if (!std::isalnum(byte) || byte >= 0x80)
                return false;
            // A suffix counts as mixed once a letter's case differs from the first character's or
            // a digit appears. "aB3xYz" is mixed at "B", while "backup" stays all lower case and
            // is refused.
            mixed = mixed || (std::islower(byte) != 0) != lower || std::isdigit(byte) != 0;
        }
        std::error_code error;
        // symlink_status looks at the entry itself, so a link to a private regular file does not
        // pass as a copy.
        auto const status = entry.symlink_status(error);
        return mixed && !error && std::filesystem::is_regular_file(status)
            && (status.permissions() & std::filesystem::perms::mask)
            == (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // What the settings write replaces in the data folder: a write killed in the middle leaves a temporary copy,
    // which may hold the chat key, until the next start removes it here, with the copies earlier versions left.
    void remove_stale_copies(std::filesystem::path const& folder)
    {
        std::string_view const names[] = { "app.ini", "window.env", "chat.env", "executor.env", "typst.env",
            tarn_core::application::installation_secret_name };
        for (auto const name : names)
            platform::base::remove_stale_temporaries(folder / name);
        std::error_code error;
        for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
             entries.increment(error)) {
            if (std::ranges::any_of(names, [&](std::string_view name) { return is_earlier_copy(*entries, name); })) {
                // The removal has its own error code: the loop's condition reads the other one, so
                // a file that cannot be removed does not end the scan.
                std::error_code removal;
                std::filesystem::remove(entries->path(), removal);
            }
        }
    }

    // Cuts the encoding and modifier: "de_DE.UTF-8" and "de_DE@euro" both give "de_DE". Without
    // either character the position is npos and the whole name remains.
    std::string_view trim_locale_suffixes(std::string_view name)
    {
        return name.substr(0, name.find_first_of(".@"));
    }

} // namespace

// Lists the user's languages, most preferred first, from the locale variables. LANGUAGE set to
// "de_DE.UTF-8:C:en" gives "de_DE" and "en", because "C", "POSIX" and empty names are skipped. The
// list may be empty.
std::vector<std::string> preferred_languages(tarn_core::state::VariableLookup const& variables)
{
    std::vector<std::string> languages;
    auto const add = [&](std::string_view name) {
        name = trim_locale_suffixes(name);
        if (name.empty() || name == "C" || name == "POSIX")
            return;
        languages.emplace_back(name);
    };
    if (auto const list = variables("LANGUAGE"); list && !list->empty()) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            auto const colon = rest.find(':');
            add(rest.substr(0, colon));
            rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        }
        // A LANGUAGE that yields no usable name, such as "C" alone, falls through to the variables
        // below.
        if (!languages.empty())
            return languages;
    }
    // The first variable that is set and not empty decides alone, in the usual order of
    // precedence. LC_ALL set to "C" therefore gives an empty list even when LANG names a language.
    for (auto const name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        auto const value = variables(name);
        if (!value || value->empty())
            continue;
        add(*value);
        break;
    }
    return languages;
}

// Returns the first executable regular file named "python" in the order of the search path, or
// nothing. An empty search path, which system_defaults passes when PATH is unset, also gives
// nothing.
std::optional<std::filesystem::path> find_python(std::string_view search_path)
{
    while (!search_path.empty()) {
        auto const colon = search_path.find(':');
        std::filesystem::path const folder(search_path.substr(0, colon));
        // The last entry has no colon after it, so the whole rest is removed; this is what ends
        // the loop.
        search_path.remove_prefix(colon == std::string_view::npos ? search_path.size() : colon + 1);
        // An empty or relative entry names the current folder, which an attacker may control.
        if (!folder.is_absolute())
            continue;
        auto const candidate = folder / "python";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Gathers what load needs from the system into one value, so that load itself asks neither the
// environment nor the desktop. The theme is passed as a function and is queried only when load
// calls it.
SystemDefaults system_defaults()
{
    auto const variables = tarn_core::state::process_variables();
    return SystemDefaults {
        .data_dir = tarn_core::application::data_dir(),
        .project_dir = tarn_core::application::Application::project_dir(),
        .light_theme = []() -> Result<bool> {
            auto light = platform::webview::system_prefers_light_theme();
            if (light.is_error())
                return Error(std::string(light.error().message));
            return light.value();
        },
        .preferred_languages = preferred_languages(variables),
        .supported_locales = tarn_core::i18n::supported_locales(),
        .search_path = variables("PATH").value_or(""),
    };
}

// Each section is handled in the same order: set the missing default, then write the environment
// file, which is built from the document as it stands at that moment. Failed defaults are logged
// and do not stop the load.
AppInit AppInit::load(SystemDefaults const& defaults, SettingsStore& store)
{
    ensure_private_folder(defaults.data_dir);
    remove_stale_copies(defaults.data_dir);
    auto path = defaults.data_dir / "app.ini";
    auto document = read_document(path);
    AppInit settings(Preferences { std::move(path), std::move(document) });
    // A default the start cannot write still holds for this run. One the file already holds leaves the file as it
    // is: the system's theme is set at every start, and the file was read just now.
    auto const set_default = [&settings](std::string_view section, std::string_view key, std::string value) {
        if (tarn_core::application::ini_get(settings.document(), section, key) == value)
            return;
        log_failure(settings.store(section, key, std::move(value), Unsaved::Kept, {}));
    };

    // A theme the system reports replaces the stored one at every start. Only when the query fails
    // does the stored theme stay, with "Light" standing in if there is none.
    auto light = defaults.light_theme ? defaults.light_theme() : Result<bool>(Error("no system theme"));
    if (!light.is_error())
        set_default("Window", "theme", light.value() ? "Light" : "Dark");
    else if (!tarn_core::application::ini_get(settings.document(), "Window", "theme"))
        set_default("Window", "theme", "Light");
    write_window_env(settings, store);

    // Only the first preferred language is tried, and only if it parses and is among the supported
    // locales. Otherwise the locale stays unset, which warn_without_default_locale reports.
    if (!tarn_core::application::ini_get(settings.document(), "Window", "locale")
        && !defaults.preferred_languages.empty()) {
        auto const language = platform::fluent::LanguageIdentifier::parse(defaults.preferred_languages.front());
        if (!language.is_error()
            && std::find(defaults.supported_locales.begin(), defaults.supported_locales.end(), language.value())
                != defaults.supported_locales.end()) {
            set_default("Window", "locale", language.value().to_string());
            // The window's file was already written above without the locale, so it is written
            // again to include it.
            write_window_env(settings, store);
        }
    }

    if (!tarn_core::application::ini_get(settings.document(), "Chat", "model"))
        set_default("Chat", "model", std::string(chat_model_default));
    write_chat_env(settings, store);

    // When no interpreter is found the key stays absent, so the next start searches again. A
    // stored path is kept without checking that it still exists.
    if (!tarn_core::application::ini_get(settings.document(), "Executor", "python")) {
        if (auto const python = find_python(defaults.search_path))
            set_default("Executor", "python", service::path_text(*python));
    }
    write_executor_env(settings, store);

    if (!tarn_core::application::ini_get(settings.document(), "Typst", "resource_dir"))
        set_default("Typst", "resource_dir", service::path_text(defaults.project_dir));
    write_typst_env(settings, store);
    return settings;
}

namespace {

    // The process's settings once `AppInit::shared()` has loaded them; none before, so that a write before (or
    // without) the load never loads them.
    AppInit*& loaded_process_settings()
    {
        static AppInit* settings = nullptr;
        return settings;
    }

} // namespace

// The static is initialised once, on the first call. The pointer is set only after load has
// returned, so code running during the load still sees no process settings.
AppInit& AppInit::shared()
{
    static AppInit settings = load(system_defaults(), SettingsStore::shared());
    loaded_process_settings() = &settings;
    return settings;
}

namespace {

    using Mirror = void (*)(AppInit const&, SettingsStore&);
    // Ties a section to the function that writes its environment file. save_setting runs the entry
    // that matches the section, and restore_settings runs them all. A section without an entry,
    // such as "Storage", is saved in app.ini alone.
    constexpr std::pair<std::string_view, Mirror> mirrors[] = { { "Window", &write_window_env },
        { "Chat", &write_chat_env }, { "Executor", &write_executor_env }, { "Typst", &write_typst_env } };

    // The file is written once, by the window's copy; the process's copy takes the same document.
    void share_with_process(AppInit const& settings, SettingsStore const& store, IniDocument& process_document)
    {
        if (auto* process = loaded_process_settings();
            process && process != &settings && &store == &SettingsStore::shared())
            process_document = settings.document();
    }

} // namespace

// Saves one setting, then brings the section's environment file and the process's copy into line
// with it. The order matters because both are taken from the updated document.
Result<void> save_setting(AppInit& settings, SettingsStore& store, std::string_view section, std::string_view key,
    std::string value, SettingFailed failed)
{
    // A refused name or value, or a failed direct write, returns here, before any environment file
    // or the process's copy changes.
    TARN_TRY(settings.set(section, key, std::move(value), std::move(failed)));
    for (auto const& [mirrored, write] : mirrors) {
        if (mirrored == section)
            write(settings, store);
    }
    if (auto* process = loaded_process_settings())
        share_with_process(settings, store, process->m_preferences.document);
    return {};
}

// Replaces the whole document with an earlier one, without writing app.ini here. Every section is
// mirrored again because the replaced document may differ from the held one in more than one
// section.
void restore_settings(AppInit& settings, SettingsStore& store, IniDocument held)
{
    settings.m_preferences.document = std::move(held);
    ++settings.m_restored;
    // Each environment file and its variables follow the document again, also where a write went through.
    for (auto const& [mirrored, write] : mirrors)
        write(settings, store);
    if (auto* process = loaded_process_settings())
        share_with_process(settings, store, process->m_preferences.document);
}

void warn_without_default_locale(AppInit const& settings)
{
    if (!tarn_core::application::ini_get(settings.document(), "Window", "locale"))
        TARN_WARN(init_target, { "message", "no default locale" });
}

// A change the user makes is dropped from the document when a direct write fails, unlike the
// defaults in load, which are kept for the run.
Result<void> AppInit::set(std::string_view section, std::string_view key, std::string value, SettingFailed failed)
{
    return store(section, key, std::move(value), Unsaved::Dropped, std::move(failed));
}

// Checks the names and the value, then saves by one of two routes. With a writer, success means
// only that the write was handed over, and a later failure arrives through the callback. Without
// one, the write is done before returning and the result tells its outcome.
Result<void> AppInit::store(
    std::string_view section, std::string_view key, std::string value, Unsaved unsaved, SettingFailed failed)
{
    // Names holding these characters could not be read back from the INI text as the same section
    // or key. A value may hold "=" or brackets, but not a line break or NUL.
    if (section.empty() || holds_any(section, name_delimiters))
        return Error(fmt::format("fail to save the setting: the section name `{}` is empty or holds \"[\", \"]\", "
                                 "\"=\", CR, LF or NUL",
            section));
    if (key.empty() || holds_any(key, name_delimiters))
        return Error(fmt::format(
            "fail to save `{}` of `{}`: the key is empty or holds \"[\", \"]\", \"=\", CR, LF or NUL", key, section));
    if (holds_any(value, line_breaks_and_nul))
        return Error(fmt::format("fail to save `{}` of `{}`: the value holds CR, LF or NUL", key, section));
    if (m_writer) {
        // The document changes before the write is handed over, since the text to be written is
        // produced from it. On this route the choice between keeping and dropping an unsaved value
        // is not consulted.
        tarn_core::application::put_preference(m_preferences.document, section, key, std::move(value));
        // The names are copied into strings because the views may no longer be valid when the
        // report runs. It passes on the error and the held text parsed as a document, the form
        // restore_settings takes.
        auto report = [failed = std::move(failed), key = std::string(key), section = std::string(section)](
                          platform::base::FileError const& error, std::string held) {
            if (failed)
                failed(fmt::format("fail to save `{}` of `{}`: {}", key, section, error.message),
                    tarn_core::application::parse_ini(held));
        };
        m_writer->write(
            m_preferences.path, tarn_core::application::write_ini(m_preferences.document), std::move(report));
        return {};
    }
    // The copy of the document is made only when a failure has to be undone; for a kept default
    // nothing is copied, and the new value stays in memory.
    auto before = unsaved == Unsaved::Dropped ? std::optional(m_preferences.document) : std::nullopt;
    auto const written = tarn_core::application::set_preference(m_preferences, section, key, std::move(value));
    if (!written.is_error())
        return {};
    if (before)
        m_preferences.document = std::move(*before);
    return Error(fmt::format("fail to save `{}` of `{}`: {}", key, section, written.error().message()));
}

void write_window_env(AppInit const& settings, SettingsStore& store)
{
    write_section_env(settings, "Window", "window.env",
        { { "theme", "VELA_WINDOW_THEME" }, { "color_scheme", "VELA_WINDOW_COLOR_SCHEME" },
            { "locale", "TARN_APP_LOCALE" } },
        store);
}

void write_chat_env(AppInit const& settings, SettingsStore& store)
{
    // Only the model is listed here, so chat.env is written without the key.
    write_section_env(settings, "Chat", "chat.env", { { "model", "VELA_CHAT_MODEL" } }, store);
    // The key stays in the settings file alone: no environment file gets a copy of it.
    if (auto const key = tarn_core::application::ini_get(settings.document(), "Chat", "api_key"); key && !key->empty())
        store.set(std::string(vela_notebook::chat::user_api_key_variable), std::string(*key));
}

void write_executor_env(AppInit const& settings, SettingsStore& store)
{
    write_section_env(settings, "Executor", "executor.env", { { "python", python_variable } }, store);
}

void write_typst_env(AppInit const& settings, SettingsStore& store)
{
    write_section_env(settings, "Typst", "typst.env", { { "resource_dir", "VELA_TYPST_RESOURCE_DIR" } }, store);
}

// Gives a map with the scheme as its one entry, or nothing when the section or the key is absent,
// so a caller can tell unset options from set ones.
std::optional<tarn_core::json::Map> storage_options(AppInit const& settings)
{
    auto const scheme = tarn_core::application::ini_get(settings.document(), "Storage", "scheme");
    if (!scheme)
        return std::nullopt;
    return tarn_core::json::Map::from_entry("scheme", tarn_core::json::Value(std::string(*scheme)));
}

// Takes the largest of three estimates. The line estimate is the newlines plus 2, and the length
// estimate is one row per started 100 bytes, at most 20. An empty text gives 3 rows, and 450 bytes
// on one line give 5. The limit of 20 does not apply to lines: 30 newlines give 32 rows.
std::size_t textarea_rows(std::string_view text)
{
    auto const line_rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 2;
    auto const length_rows = std::min<std::size_t>((text.size() + 99) / 100, 20);
    return std::max({ line_rows, length_rows, std::size_t { 3 } });
}

} // namespace vela_engine::extension::init

/*
 * Loads the Fluent files of the locale directory into one bundle per file and settles which locale
 * is the default. load_bundle_table and resolve_default_locale work on what they are given;
 * bundle_table, default_locale, default_bundle and supported_locales compute their results on
 * first use and keep them for the life of the process. A load or locale error during that first
 * use goes to fail_start. A replacement variable lookup therefore has to be set through
 * use_locale_variables before the default locale is first needed.
 */
#include "tarn_core/i18n/bundle_table.hpp"

#include <tarn_core/application/application.hpp>
#include <tarn_core/state/state.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>
#include <platform/fluent/resource.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tarn_core::i18n {

namespace {

    constexpr std::string_view i18n_target = "tarn_core::i18n";
    constexpr std::string_view locale_variable = "TARN_APP_LOCALE";
    constexpr std::string_view fallback_locale = "en-US";
    constexpr std::string_view ftl_suffix = ".ftl";

    Result<std::string> read_utf8_file(std::filesystem::path const& path)
    {
        auto read = platform::base::read_file(path);
        if (read.is_error())
            return error::Error(read.error().reason());
        auto content = read.release_value();
        if (!platform::base::text::is_valid_utf8(content))
            return error::Error("stream did not contain valid UTF-8");
        return content;
    }

    // Removes the suffix repeatedly, so `en-US.ftl.ftl` gives `en-US`; a name without it is used
    // whole.
    std::string_view strip_ftl_suffixes(std::string_view name)
    {
        while (name.ends_with(ftl_suffix))
            name.remove_suffix(ftl_suffix.size());
        return name;
    }

} // namespace

// One file that cannot be read or parsed fails the whole load. There is no filter on the
// extension: what the directory lists is read as Fluent text. Table order is the listing order,
// which the filesystem library leaves unspecified.
Result<BundleTable> load_bundle_table(std::filesystem::path const& locale_dir)
{
    BundleTable table;
    std::error_code listing_error;
    std::filesystem::directory_iterator entries(locale_dir, listing_error);
    if (listing_error) {
        // A missing directory is passed over silently and other open errors are logged; both give
        // an empty table.
        if (listing_error != std::errc::no_such_file_or_directory)
            TARN_ERROR(i18n_target, { "message", listing_error.message() });
        return table;
    }
    // The error-code form of increment reports a failure without throwing and turns the iterator
    // into the end iterator, so the bundles gathered so far are returned.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(listing_error)) {
        if (listing_error)
            break;
        auto const& path = entries->path();

        auto text = read_utf8_file(path);
        if (text.is_error())
            return error::Error("fail to read `" + path.string() + "`: " + std::string(text.error().message()));
        auto parsed = platform::fluent::parse_resource(text.value());
        if (!parsed.errors.empty())
            return error::Error("fail to parse an FTL string: " + parsed.errors.front().to_string());

        auto const file_name = path.filename().string();
        // The name is tested after the content, so a file with an undecodable name is skipped but
        // must still be readable and parse.
        if (!platform::base::text::is_valid_utf8(file_name))
            continue;
        auto const stem = strip_ftl_suffixes(file_name);
        auto locale = LanguageIdentifier::parse(stem);
        if (locale.is_error())
            return error::Error("fail to language identifier `" + std::string(stem) + "`");

        platform::fluent::Bundle bundle(locale.value());
        // Fluent otherwise wraps inserted arguments in invisible Unicode direction marks, which
        // would end up in the formatted text.
        bundle.set_isolation(platform::fluent::Isolation::Off);
        auto added = bundle.add_resource(std::move(parsed.resource));
        if (added.is_error())
            return error::Error("fail to add FTL resources to the bundle: " + added.error().message);
        // The locale is moved out last, because the bundle above is built from it.
        table.push_back(LocaleBundle { locale.release_value(), std::move(bundle) });
    }
    return table;
}

// The environment variable wins over `default-locale` in the config's `i18n` table, which wins
// over `en-US`. An invalid value at the chosen level is an error and does not fall through to the
// next; a config value that is not a string counts as absent.
Result<LanguageIdentifier> resolve_default_locale(
    state::VariableLookup const& variables, state::ConfigTable const& config)
{
    if (auto value = variables(locale_variable)) {
        auto parsed = LanguageIdentifier::parse(*value);
        if (parsed.is_error())
            return error::Error(
                "invalid environment variable for the default application locale: " + parsed.error().message);
        return parsed.release_value();
    }
    std::string configured(fallback_locale);
    if (auto const* section = config.get_as<toml::table>("i18n")) {
        if (auto const* text = section->get_as<std::string>("default-locale"))
            configured = text->get();
    }
    auto parsed = LanguageIdentifier::parse(configured);
    if (parsed.is_error())
        return error::Error("invalid value for the default locale: " + parsed.error().message);
    return parsed.release_value();
}

// With two files for one locale, the first in table order wins. The pointer leads into the table,
// so it lasts only while the table lives unchanged.
platform::fluent::Bundle const* find_exact_bundle(BundleTable const& table, LanguageIdentifier const& locale)
{
    for (auto const& entry : table) {
        if (entry.locale == locale)
            return &entry.bundle;
    }
    return nullptr;
}

BundleTable const& bundle_table()
{
    static BundleTable const table = [] {
        auto loaded = load_bundle_table(state::config_dir() / "locale");
        // fail_start must not return, since release_value below needs a loaded table.
        if (loaded.is_error())
            application::fail_start(loaded.error().message());
        return loaded.release_value();
    }();
    return table;
}

namespace {

    struct LocaleVariables {
        std::mutex mutex;
        state::VariableLookup lookup;
    };

    // A function-local static is built on first use, so it is ready even for callers that run
    // during static initialisation.
    LocaleVariables& locale_variables()
    {
        static LocaleVariables variables;
        return variables;
    }

} // namespace

// Once default_locale has resolved, a new lookup no longer changes its answer.
void use_locale_variables(state::VariableLookup variables)
{
    auto& shared = locale_variables();
    std::scoped_lock lock(shared.mutex);
    shared.lookup = std::move(variables);
}

LanguageIdentifier const& default_locale()
{
    static LanguageIdentifier const locale = [] {
        auto variables = [] {
            auto& shared = locale_variables();
            // The lookup is copied under the lock and called after its release, so a slow lookup
            // does not hold up use_locale_variables.
            std::scoped_lock lock(shared.mutex);
            return shared.lookup ? shared.lookup : state::process_variables();
        }();
        auto resolved = resolve_default_locale(variables, state::shared_state().config());
        if (resolved.is_error())
            application::fail_start(resolved.error().message());
        return resolved.release_value();
    }();
    return locale;
}

// Needs an exact match: null if no file carries the default locale, even when one shares its
// language. The pointer may be kept, as the table it leads into is static.
platform::fluent::Bundle const* default_bundle()
{
    static platform::fluent::Bundle const* const bundle = find_exact_bundle(bundle_table(), default_locale());
    return bundle;
}

// Keeps the table's order, and a locale with two files appears twice.
std::vector<LanguageIdentifier> const& supported_locales()
{
    static std::vector<LanguageIdentifier> const locales = [] {
        std::vector<LanguageIdentifier> identifiers;
        identifiers.reserve(bundle_table().size());
        for (auto const& entry : bundle_table())
            identifiers.push_back(entry.locale);
        return identifiers;
    }();
    return locales;
}

} // namespace tarn_core::i18n

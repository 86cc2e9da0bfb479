#pragma once

#include <filesystem>
#include <platform/fluent/bundle.hpp>
#include <platform/fluent/language_identifier.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>
#include <tarn_core/state/variables.hpp>
#include <vector>

namespace tarn_core::i18n {

using LanguageIdentifier = platform::fluent::LanguageIdentifier;

/// The bundle of one locale file: the identifier its name gives and the file's messages.
struct LocaleBundle {
    LanguageIdentifier locale;
    platform::fluent::Bundle bundle;
};

/// One entry per locale file, in directory listing order.
using BundleTable = std::vector<LocaleBundle>;

/// Loads every file of `locale_dir` as one locale bundle (isolation marks off), named by its file name without
/// trailing ".ftl" suffixes. A missing directory gives an empty table; another listing failure is logged at ERROR
/// under `tarn_core::i18n` and gives an empty table. Fails with "fail to read `<path>`: <error>", "fail to parse an
/// FTL string: <error>", "fail to language identifier `<name>`" or "fail to add FTL resources to the bundle:
/// <error>"; these end the start of the process.
Result<BundleTable> load_bundle_table(std::filesystem::path const& locale_dir);

/// The default locale: `TARN_APP_LOCALE` when it is set, else the text `default-locale` of the table `i18n` of
/// `config`, else "en-US". Fails with "invalid environment variable for the default application locale: <error>"
/// or "invalid value for the default locale: <error>".
Result<LanguageIdentifier> resolve_default_locale(
    state::VariableLookup const& variables, state::ConfigTable const& config);

/// The bundle of the first entry whose locale equals `locale` exactly; null when there is none.
[[nodiscard]] platform::fluent::Bundle const* find_exact_bundle(
    BundleTable const& table, LanguageIdentifier const& locale);

/// The process-wide table of the "locale" folder of the configuration directory, loaded at the first call; a load
/// failure ends the process with its message.
[[nodiscard]] BundleTable const& bundle_table();

/// Makes `default_locale` read `TARN_APP_LOCALE` through `variables` instead of the process environment, for a
/// shell that keeps its settings in a store of its own. Takes effect only before the first `default_locale`.
void use_locale_variables(state::VariableLookup variables);

/// The process-wide default locale, resolved at the first call from the locale variables (the process environment
/// unless `use_locale_variables` said otherwise) and the shared configuration state; a failure ends the process
/// with its message.
[[nodiscard]] LanguageIdentifier const& default_locale();

/// The bundle of the default locale in `bundle_table`; null when no file has exactly that identifier.
[[nodiscard]] platform::fluent::Bundle const* default_bundle();

/// The identifiers of `bundle_table`, in table order.
[[nodiscard]] std::vector<LanguageIdentifier> const& supported_locales();

} // namespace tarn_core::i18n

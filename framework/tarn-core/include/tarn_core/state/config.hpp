#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tarn_core/result.hpp>
#include <tarn_core/state/variables.hpp>
#include <toml++/toml.h>

namespace tarn_core::state {

/// A configuration table: TOML values by key, in byte order of the keys. A JSON document is held in the same form.
using ConfigTable = toml::table;

/// Reads a configuration file: JSON when the extension is exactly "json", TOML otherwise. Fails with the I/O error,
/// "stream did not contain valid UTF-8", the JSON parser's error, "the config document is not a JSON object" or
/// the TOML parser's error with its line and column. Logs "load the config `<file name>`" on success.
Result<ConfigTable> read_config_file(std::filesystem::path const& path, std::string_view env_name);

/// Fetches a configuration document with a GET request (30 seconds for the whole answer): JSON when the answer's
/// content type begins with "application/json", TOML otherwise. Only `https://` URLs, or `http://` URLs of a loopback
/// host, are fetched. Fails with the transport's error, "the config server answered with the status <n>" for any
/// status outside 200 to 299, or the parser's error. Logs "fetch the config `<url>`" (credentials and query values
/// left out) on success. Blocks the calling thread.
Result<ConfigTable> fetch_config_url(std::string_view url, std::string_view env_name);

/// The constant-case form of a key: words split at "_", "-", " ", case changes and letter-digit boundaries,
/// upper-cased and joined with "_" (`request-timeout` gives REQUEST_TIMEOUT, `HTTPServer` gives HTTP_SERVER).
[[nodiscard]] std::string constant_case(std::string_view key);

/// The variable that overrides `key` of the section `section`: "TARN_{SECTION}_{KEY}", the section upper-cased in
/// ASCII and the key in constant case.
[[nodiscard]] std::string override_variable_name(std::string_view section, std::string_view key);

/// Sets `value` to what the override text `text` gives a value of its kind (string, integer, float, boolean or one of
/// the TOML date-time forms); the kind never changes. Fails, leaving `value` alone, with the parser's description
/// for a text that is not of that kind, and with "cannot parse non-primitive value: <text>" for an array or a table.
Result<void> apply_override(toml::node& value, std::string_view text);

/// Replaces each primitive value of every top-level table of `document` whose override variable is set and parses
/// as the value's kind; logs "invalid environment variable `<name>`: <error>" for one that does not parse and
/// keeps the old value. Top-level values that are not tables are never overridden; no key is added.
void apply_env_overrides(ConfigTable& document, VariableLookup const& variables);

/// The configuration document of an environment: fetched from `TARN_APP_CONFIG_URL` when it is set and not empty,
/// else read from "config.<env>.<format>" in `config_dir` (`TARN_APP_CONFIG_FORMAT` lower-cased, "toml" by
/// default), with the environment overrides applied. Never fails: a failure is logged and gives an empty document.
[[nodiscard]] ConfigTable load_config_document(
    std::string_view env_name, VariableLookup const& variables, std::filesystem::path const& config_dir);

} // namespace tarn_core::state

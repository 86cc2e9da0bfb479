#pragma once

#include <tarn_core/result.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::extension::init {

class SettingsStore;
class SettingsWriter;

/// The log target of the settings and environment files.
constexpr std::string_view init_target = "vela_engine::extension::init";

/// One "NAME=value" line of an environment file.
struct EnvLine {
    std::string variable;
    std::string value;

    friend bool operator==(EnvLine const&, EnvLine const&) = default;
};

/// The file text of `lines`: each line the name, "=" and the value as it is, joined by one line feed, with no line
/// feed after the last.
[[nodiscard]] std::string env_text(std::vector<EnvLine> const& lines);

/// Reads the text `env_text` writes, also with CR LF line ends and a leading UTF-8 byte-order mark; empty lines and
/// lines starting with "#" are skipped. Fails on a line without "=" or with an empty name, naming its line number.
[[nodiscard]] tarn_core::Result<std::vector<EnvLine>> parse_env_text(std::string_view text);

/// Writes `lines` to the file `file_name` of `folder` (replaced at once, mode 0600) and reads it back into `store`.
/// Nothing is written for an empty list. A name that is empty or holds "=", or a value with CR, LF or NUL, refuses
/// the write ("fail to write `<file_name>`: ..."), as does a failed write; the file is read back in every case, and
/// only the names of `lines` are taken from it: any other is ignored with a warning. A failed read logs "fail to load
/// environment variables: <error>".
void write_env_file(std::filesystem::path const& folder, std::string_view file_name, std::vector<EnvLine> const& lines,
    SettingsStore& store);

/// `write_env_file` for a writer behind the settings: `store` takes the variables of `lines` at once and `writer`
/// writes the file. Lines that `write_env_file` refuses are refused the same way ("fail to write `<file_name>`:
/// ...", logged), leaving `store` as it was; a failed write is logged.
void write_env_file_behind(SettingsWriter& writer, std::filesystem::path const& folder, std::string_view file_name,
    std::vector<EnvLine> const& lines, SettingsStore& store);

} // namespace vela_engine::extension::init

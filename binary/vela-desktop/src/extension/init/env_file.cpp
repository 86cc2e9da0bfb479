/*
 * Writes settings as NAME=value text and puts the same settings into a store. There are two ways
 * to do it. The direct one writes the file, reads it back and fills the store from what the file
 * really holds. The other one fills the store from the lines at once and hands the text to a
 * writer that reports a failure later. Both check the lines before anything is written, and both
 * do nothing for an empty list.
 */
#include <vela_engine/extension/init/env_file.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/extension/init/settings_writer.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vela_engine::extension::init {

using tarn_core::Result;
using tarn_core::error::Error;

namespace {

    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

    // The text format has no quoting or escaping, so a line break inside a value would start a new
    // entry when the file is parsed, and a "=" inside a name would move the split.
    Result<void> check_line(EnvLine const& line)
    {
        // The length is passed because the set itself holds a NUL, at which a view made from the
        // bare literal would end.
        if (line.variable.empty() || line.variable.find_first_of(std::string_view("=\r\n\0", 4)) != std::string::npos)
            return Error(fmt::format("the variable name `{}` is empty or holds \"=\", CR, LF or NUL", line.variable));
        if (line.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return Error(fmt::format("the value of `{}` holds CR, LF or NUL", line.variable));
        return {};
    }

    Result<std::vector<EnvLine>> read_env_file(std::filesystem::path const& path)
    {
        auto text = platform::base::read_file(path);
        if (text.is_error())
            return Error(text.error().message);
        return parse_env_text(text.value());
    }

    // Whether the file holds `text` already, readable and writable by its owner alone: each start writes the same
    // files, and one that is as it would be written stays untouched (no new file and no wait for the disk).
    bool holds_private_text(std::filesystem::path const& path, std::string_view text)
    {
        std::error_code error;
        // The link itself is looked at, not its target, so a symbolic link is not a regular file
        // here and the text counts as not held.
        auto const status = std::filesystem::symlink_status(path, error);
        if (error || status.type() != std::filesystem::file_type::regular
            || status.permissions() != (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write))
            return false;
        auto const held = platform::base::read_file(path);
        return !held.is_error() && held.value() == text;
    }

} // namespace

// Line breaks stand between entries only: A=1 and B=2 give "A=1\nB=2" with none at the end. The
// comparison with the held file is byte for byte, so a change of this form makes existing files be
// written again.
std::string env_text(std::vector<EnvLine> const& lines)
{
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        auto const& line = lines[index];
        if (index > 0)
            text.push_back('\n');
        text.append(line.variable).push_back('=');
        text.append(line.value);
    }
    return text;
}

// Accepts a leading byte order mark, CRLF line ends, empty lines and lines that start with "#".
// Names and values are not trimmed. One bad line fails the whole text, and no entries are
// returned.
Result<std::vector<EnvLine>> parse_env_text(std::string_view text)
{
    if (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    std::vector<EnvLine> lines;
    std::size_t number = 0;
    while (!text.empty()) {
        // Counted before the skips below, so the number in an error is the line as an editor shows
        // it.
        ++number;
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        // Without a final line break the rest of the text is the last line, and all of it is
        // taken, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        // The split is at the first "=", so `A=b=c` gives the name `A` and the value `b=c`. `A=`
        // is valid with an empty value, while `=b` is an error.
        auto const equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return Error(fmt::format("line {} is not NAME=value", number));
        lines.push_back({ std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)) });
    }
    return lines;
}

void write_env_file(std::filesystem::path const& folder, std::string_view file_name, std::vector<EnvLine> const& lines,
    SettingsStore& store)
{
    if (lines.empty())
        return;
    auto const path = folder / file_name;
    // The lambda gives the early returns of TARN_TRY a place to end: a failed check or write is
    // logged below, and the function still goes on to load the file.
    auto written = [&]() -> Result<void> {
        for (auto const& line : lines)
            TARN_TRY(check_line(line));
        auto const text = env_text(lines);
        if (holds_private_text(path, text)) {
            // What a write killed in the middle left goes all the same.
            platform::base::remove_stale_temporaries(path);
            return {};
        }
        auto replaced = platform::base::replace_file(path, text, platform::base::FileAccess::Private);
        if (replaced.is_error())
            return Error(replaced.error().reason());
        return {};
    }();
    if (written.is_error())
        TARN_ERROR(
            init_target, { "message", fmt::format("fail to write `{}`: {}", file_name, written.error().message()) });

    // Loaded even after a failed write: a file from an earlier start can still supply values for
    // the variables asked for.
    auto loaded = read_env_file(path);
    if (loaded.is_error()) {
        TARN_ERROR(init_target,
            { "message", fmt::format("fail to load environment variables: {}", loaded.error().message()) });
        return;
    }
    for (auto& line : loaded.release_value()) {
        // The file may have been edited by hand, so only names present in `lines` reach the store.
        bool const produced = std::any_of(
            lines.begin(), lines.end(), [&](EnvLine const& wanted) { return wanted.variable == line.variable; });
        if (!produced) {
            TARN_WARN(init_target, { "message", fmt::format("ignore `{}` in `{}`", line.variable, file_name) });
            continue;
        }
        store.set(std::move(line.variable), std::move(line.value));
    }
}

void write_env_file_behind(SettingsWriter& writer, std::filesystem::path const& folder, std::string_view file_name,
    std::vector<EnvLine> const& lines, SettingsStore& store)
{
    if (lines.empty())
        return;
    // All lines are checked before the first one is stored, so a bad line leaves both the store
    // and the file as they were.
    for (auto const& line : lines) {
        if (auto checked = check_line(line); checked.is_error()) {
            TARN_ERROR(init_target,
                { "message", fmt::format("fail to write `{}`: {}", file_name, checked.error().message()) });
            return;
        }
    }
    // The store is set before the write is queued, so readers see the new values without waiting
    // for the disk. They stay set when the write fails.
    for (auto const& line : lines)
        store.set(line.variable, line.value);
    // The callback can run after this function has returned, so it owns a copy of the name instead
    // of the view.
    writer.write(folder / file_name, env_text(lines),
        [name = std::string(file_name)](platform::base::FileError const& error, std::string const&) {
            TARN_ERROR(init_target, { "message", fmt::format("fail to write `{}`: {}", name, error.reason()) });
        });
}

} // namespace vela_engine::extension::init

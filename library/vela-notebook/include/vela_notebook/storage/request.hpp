#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::storage {

// A storage request is one flat dict: the operation, the scheme and its options, and the operation's arguments. Each
// key is read as one kind; a value of another kind reads as absent.

/// The text under `key`; none when it is missing or not a string.
[[nodiscard]] std::optional<std::string_view> get_text(value::Dict const& request, std::string_view key);

/// The count under `key`; none when it is missing, not an integer or negative.
[[nodiscard]] std::optional<std::uint64_t> get_count(value::Dict const& request, std::string_view key);

/// The flag under `key`; false when it is missing or not a boolean.
[[nodiscard]] bool get_flag(value::Dict const& request, std::string_view key);

/// The string items of the list under `key` in order, other items skipped; none when the key is missing or holds
/// neither a list nor bytes (bytes, an array of small integers, hold no string and read as the empty list).
[[nodiscard]] std::optional<std::vector<std::string>> get_text_list(value::Dict const& request, std::string_view key);

/// Stores `text` as a string under `key`.
void dict_insert_text(value::Dict& request, std::string_view key, std::string_view text);

/// Stores `text` as a string under `key`, or null (which reads as absent) when there is none.
void dict_insert_optional_text(value::Dict& request, std::string_view key, std::optional<std::string_view> text);

/// The folder form of a storage path: every backslash turned into "/", then one "/" appended unless the text already
/// ends with one; the empty text gives "/". Runs of slashes stay. Never fails.
[[nodiscard]] std::string normalize_folder_path(std::string_view path);

} // namespace vela_notebook::storage

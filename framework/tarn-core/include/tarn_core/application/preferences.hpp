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

/// Sets `key` of the section `section` in `document` alone: the section is added at the end when missing, and the key
/// moves to the end of its section and occurs once.
void put_preference(IniDocument& document, std::string_view section, std::string_view key, std::string value);

/// Sets `key` of the section `section` as `put_preference` does and rewrites the whole file with `write_ini` through
/// `platform::base::replace_file`: the file is replaced at once, readable by its owner only, or left unchanged (a crash
/// at any moment leaves the old or the new file whole). A failed write fails with "fail to write `<path>`: <error>";
/// the document keeps the value, and the caller decides whether it stays. The caller serialises calls on one
/// `Preferences`.
[[nodiscard]] Result<void> set_preference(
    Preferences& preferences, std::string_view section, std::string_view key, std::string value);

} // namespace tarn_core::application

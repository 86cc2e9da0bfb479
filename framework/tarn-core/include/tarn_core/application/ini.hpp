#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::application {

/// One `key=value` line of an INI section.
struct IniEntry {
    std::string key;
    std::string value;

    friend bool operator==(IniEntry const&, IniEntry const&) = default;
};

/// A section: named, or the general section (no name) holding the entries before the first header. A key may occur
/// more than once.
struct IniSection {
    std::optional<std::string> name;
    std::vector<IniEntry> entries;

    friend bool operator==(IniSection const&, IniSection const&) = default;
};

/// An INI document: sections in the order they were read or added. Names and keys compare byte for byte.
struct IniDocument {
    std::vector<IniSection> sections;

    friend bool operator==(IniDocument const&, IniDocument const&) = default;
};

/// The file text of a document: sections separated by an empty line (only sections with entries get one), a
/// "[name]" header for named sections, "key=value" lines, CR LF line ends, and names, keys and values escaped
/// (backslash, control characters and DEL; see the source for the forms).
[[nodiscard]] std::string write_ini(IniDocument const& document);

/// Reads the text `write_ini` writes (also with LF line ends and after a UTF-8 byte-order mark), undoing its
/// escapes; a line that is neither a header
/// nor holds "=" is skipped. Never fails.
[[nodiscard]] IniDocument parse_ini(std::string_view text);

/// The value of `key` in the section named `section` (the first one when the key occurs more than once); none when
/// either is absent.
[[nodiscard]] std::optional<std::string_view> ini_get(
    IniDocument const& document, std::string_view section, std::string_view key);

/// The entries of the first section named `section`; none when there is no such section.
[[nodiscard]] std::optional<std::span<IniEntry const>> ini_section(
    IniDocument const& document, std::string_view section);

} // namespace tarn_core::application

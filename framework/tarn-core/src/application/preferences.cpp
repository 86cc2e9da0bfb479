/*
 * Changes one preference in memory and then writes the whole document back to its file. If the
 * write fails, the error is returned and the document in memory keeps the new value.
 */
#include <tarn_core/application/preferences.hpp>

#include <platform/base/file.hpp>

#include <algorithm>

namespace tarn_core::application {

void put_preference(IniDocument& document, std::string_view section, std::string_view key, std::string value)
{
    auto& sections = document.sections;
    // Picks the first section of that name, the same one that `ini_get` reads.
    auto found = std::find_if(sections.begin(), sections.end(),
        [&](IniSection const& candidate) { return candidate.name && *candidate.name == section; });
    if (found == sections.end()) {
        sections.push_back({ std::string(section), {} });
        // Adding a section may move the others in memory, so the iterator is taken again.
        found = std::prev(sections.end());
    }
    auto& entries = found->entries;
    // Removes each earlier entry with this key, so that a lookup, which takes the first match,
    // finds the new value. A changed key moves to the end of its section.
    std::erase_if(entries, [&](IniEntry const& entry) { return entry.key == key; });
    entries.push_back({ std::string(key), std::move(value) });
}

Result<void> set_preference(Preferences& preferences, std::string_view section, std::string_view key, std::string value)
{
    put_preference(preferences.document, section, key, std::move(value));
    // The file may hold keys: private to its owner, and replaced whole or not at all.
    auto const written = platform::base::replace_file(
        preferences.path, write_ini(preferences.document), platform::base::FileAccess::Private);
    if (written.is_error())
        return error::Error(written.error().message);
    return {};
}

} // namespace tarn_core::application

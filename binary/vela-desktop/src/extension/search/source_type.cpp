/*
 * Ties each source type to its form value and its label key through one table. Lookups by type
 * index the table directly, and lookups by form value search it. Labels are fetched through the
 * kept translations and returned in an array with one place for each type.
 */
#include "vela_engine/extension/search/source_type.hpp"

#include <tarn_core/unreachable.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace vela_engine::extension::search {

using tarn_core::Result;

namespace {

    struct Vocabulary {
        SourceType type;
        // Used only in the error text, while `value` is what forms carry.
        std::string_view variant;
        std::string_view value;
        std::string_view label_key;
    };

    // An entry must stand at the position of its enum value, because lookups by type use that
    // value as the index. A new or moved type needs the same change here.
    constexpr std::array<Vocabulary, source_type_count> vocabulary { {
        { SourceType::HistoryRecords, "HistoryRecords", "history_records", "omni-search.history-records" },
        { SourceType::CurrentNotebook, "CurrentNotebook", "current_notebook", "omni-search.current-notebook" },
        { SourceType::OpenedTabs, "OpenedTabs", "opened_tabs", "omni-search.opened-tabs" },
        { SourceType::WorkingDir, "WorkingDir", "working_dir", "omni-search.working-dir" },
        { SourceType::LocalDir, "LocalDir", "local_dir", "omni-search.local-dir" },
        { SourceType::WebResources, "WebResources", "web_resources", "omni-search.web-resources" },
    } };

    Vocabulary const& vocabulary_of(SourceType type)
    {
        // The cases are listed so that a value outside the enum does not reach the index.
        switch (type) {
        case SourceType::HistoryRecords:
        case SourceType::CurrentNotebook:
        case SourceType::OpenedTabs:
        case SourceType::WorkingDir:
        case SourceType::LocalDir:
        case SourceType::WebResources:
            return vocabulary[static_cast<std::size_t>(type)];
        }
        tarn_core::unreachable();
    }

} // namespace

std::string_view form_value(SourceType type)
{
    return vocabulary_of(type).value;
}

// The match is exact: "opened_tabs" gives OpenedTabs, while "OpenedTabs" or an empty text gives
// nothing.
std::optional<SourceType> source_type_of_form_value(std::string_view value)
{
    auto const found = std::find_if(
        vocabulary.begin(), vocabulary.end(), [&](Vocabulary const& entry) { return entry.value == value; });
    if (found == vocabulary.end())
        return std::nullopt;
    return found->type;
}

// All or nothing: the first label that fails ends the call with an error that names its type. The
// result is indexed by the enum value.
Result<std::array<std::string, source_type_count>> source_type_labels(KeptTranslations& translations)
{
    std::array<std::string, source_type_count> labels;
    for (auto const& entry : vocabulary) {
        labels[static_cast<std::size_t>(entry.type)] = TARN_TRY(translations.get(
            entry.label_key, fmt::format("fail to get a label for the source type `{}`", entry.variant)));
    }
    return labels;
}

} // namespace vela_engine::extension::search

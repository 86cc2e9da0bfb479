#pragma once

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/service/search.hpp>

#include <tarn_core/result.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::extension::search {

/// The kind of source the search page searches; the code is the declaration order.
enum class SourceType : std::uint8_t {
    HistoryRecords,
    CurrentNotebook,
    OpenedTabs,
    WorkingDir,
    LocalDir,
    WebResources,
};

constexpr std::size_t source_type_count = 6;

/// The types the search page offers, in its order; the folder types have values and labels but are not offered.
constexpr std::array<SourceType, 4> offered_source_types {
    SourceType::HistoryRecords,
    SourceType::CurrentNotebook,
    SourceType::OpenedTabs,
    SourceType::WebResources,
};

/// The value of the type's radio button (name "source_type"): "history_records", ..., "web_resources".
[[nodiscard]] std::string_view form_value(SourceType type);

/// The type whose form value is `value`; none for any other text.
[[nodiscard]] std::optional<SourceType> source_type_of_form_value(std::string_view value);

/// The labels of the six types, indexed by code, translated in code order at the first successful use and kept.
/// Fails with "fail to get a label for the source type `<variant>`" of the first type without a translation.
tarn_core::Result<std::array<std::string, source_type_count>> source_type_labels(
    KeptTranslations& translations = KeptTranslations::shared());

/// The search page's state: what was asked, what was found and whether it shows.
struct Searcher {
    std::string query;
    std::vector<service::search::SearchHit> results;
    bool shown { false };
    /// The search runs beside another view rather than on its own page.
    bool auxiliary { false };
    SourceType source_type { SourceType::HistoryRecords };
};

} // namespace vela_engine::extension::search

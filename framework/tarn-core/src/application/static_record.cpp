/*
 * Pairs fixed choice values, such as task statuses, with translated labels. The constant tables
 * couple a value with a translation key, and a LazyStaticRecord is set up over each table without
 * translating anything. The first get() runs build_static_record over the items, and later calls
 * return the same record, on which label_of finds a value's label. Labels therefore stay as they
 * were translated on first use.
 */
#include "tarn_core/application/static_record.hpp"

#include <tarn_core/i18n/bundle_table.hpp>

#include <array>

namespace tarn_core::application {

namespace {

    constexpr std::array<StaticRecordItem, 6> usage_scenario_items { {
        { "Learning", "usage-scenarios.learning" },
        { "Teaching", "usage-scenarios.teaching" },
        { "Research", "usage-scenarios.research" },
        { "Development", "usage-scenarios.development" },
        { "Operations", "usage-scenarios.operations" },
        { "Other", "usage-scenarios.other" },
    } };

    constexpr std::array<StaticRecordItem, 6> project_status_items { {
        { "Active", "project-status.active" },
        { "Completed", "project-status.completed" },
        { "Archived", "project-status.archived" },
        { "Suspended", "project-status.suspended" },
        { "Terminated", "project-status.terminated" },
        { "Deleted", "project-status.deleted" },
    } };

    constexpr std::array<StaticRecordItem, 6> task_status_items { {
        { "Active", "task-status.active" },
        { "Completed", "task-status.completed" },
        { "Archived", "task-status.archived" },
        { "Suspended", "task-status.suspended" },
        { "Terminated", "task-status.terminated" },
        { "Deleted", "task-status.deleted" },
    } };

    constexpr std::array<StaticRecordItem, 5> difficulty_level_items { {
        { "Easy", "difficulty-level.easy" },
        { "Moderate", "difficulty-level.moderate" },
        { "Difficult", "difficulty-level.difficult" },
        { "Technical", "difficulty-level.technical" },
        { "Challenging", "difficulty-level.challenging" },
    } };

} // namespace

// constinit makes the compiler refuse an initialiser that would have to run at start-up, so these
// objects are ready before any dynamic initialisation.
constinit LazyStaticRecord const USAGE_SCENARIOS(usage_scenario_items);
constinit LazyStaticRecord const PROJECT_STATUS(project_status_items);
constinit LazyStaticRecord const TASK_STATUS(task_status_items);
constinit LazyStaticRecord const DIFFICULTY_LEVEL(difficulty_level_items);

std::optional<std::string_view> StaticRecord::label_of(std::string_view value) const
{
    // The match is exact, so "active" does not find "Active".
    for (auto const& entry : m_entries) {
        if (entry.value == value)
            return entry.label;
    }
    return std::nullopt;
}

StaticRecord build_static_record(std::span<StaticRecordItem const> items, LabelTranslator translate)
{
    std::vector<StaticRecordEntry> entries;
    entries.reserve(items.size());
    for (auto const& item : items) {
        auto label = translate(item.key);
        // An item whose key fails to translate is left out without an error, so a record can hold
        // fewer entries than its table, and label_of then gives nullopt for that value.
        if (label.is_error())
            continue;
        entries.push_back(StaticRecordEntry { item.value, label.value().release_string() });
    }
    return StaticRecord(std::move(entries));
}

Result<i18n::TranslatedText, i18n::TranslationError> translate_label(std::string_view key)
{
    return i18n::translate(key, std::nullopt, i18n::default_locale());
}

StaticRecord const& LazyStaticRecord::get() const
{
    // One thread builds while others wait, and if the build throws, the next call tries again.
    // Only once call_once has returned is m_record sure to hold a value, which the dereference
    // below needs.
    std::call_once(m_built, [this] { m_record = build_static_record(m_items, m_translate); });
    return *m_record;
}

} // namespace tarn_core::application

#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/result.hpp>
#include <vector>

namespace tarn_core::application {

/// One option of a static record: the stored value and its label in the interface language.
struct StaticRecordEntry {
    std::string_view value;
    std::string label;

    friend bool operator==(StaticRecordEntry const&, StaticRecordEntry const&) = default;
};

/// A fixed, ordered list of options.
class StaticRecord {
public:
    StaticRecord() = default;
    explicit StaticRecord(std::vector<StaticRecordEntry> entries)
        : m_entries(std::move(entries))
    {
    }

    /// The entries in their fixed order.
    [[nodiscard]] std::vector<StaticRecordEntry> const& entries() const { return m_entries; }

    /// The label of the entry whose value is `value`; none when no entry has it.
    [[nodiscard]] std::optional<std::string_view> label_of(std::string_view value) const;

    friend bool operator==(StaticRecord const&, StaticRecord const&) = default;

private:
    std::vector<StaticRecordEntry> m_entries;
};

/// What a static record is built from: a stored value and the i18n key of its label.
struct StaticRecordItem {
    std::string_view value;
    std::string_view key;
};

/// Translates one label key; the process-wide records use `i18n::translate` in the default locale.
using LabelTranslator = Result<i18n::TranslatedText, i18n::TranslationError> (*)(std::string_view key);

/// The record of `items`, in their order, each labelled by `translate`; an item whose key cannot be translated is
/// left out without a message.
[[nodiscard]] StaticRecord build_static_record(std::span<StaticRecordItem const> items, LabelTranslator translate);

/// `i18n::translate` of `key` without arguments in `i18n::default_locale`.
Result<i18n::TranslatedText, i18n::TranslationError> translate_label(std::string_view key);

/// A static record built at its first access, from whichever thread comes first (the others wait), and never
/// rebuilt.
class LazyStaticRecord {
public:
    constexpr LazyStaticRecord(std::span<StaticRecordItem const> items, LabelTranslator translate = &translate_label)
        : m_items(items)
        , m_translate(translate)
    {
    }
    LazyStaticRecord(LazyStaticRecord const&) = delete;
    LazyStaticRecord& operator=(LazyStaticRecord const&) = delete;

    /// The record, built now if this is the first access.
    [[nodiscard]] StaticRecord const& get() const;
    StaticRecord const& operator*() const { return get(); }
    StaticRecord const* operator->() const { return &get(); }

private:
    std::span<StaticRecordItem const> m_items;
    LabelTranslator m_translate;
    mutable std::once_flag m_built;
    mutable std::optional<StaticRecord> m_record;
};

/// Usage scenarios of a user or project: Learning, Teaching, Research, Development, Operations, Other.
extern LazyStaticRecord const USAGE_SCENARIOS;
/// Status of a project: Active, Completed, Archived, Suspended, Terminated, Deleted.
extern LazyStaticRecord const PROJECT_STATUS;
/// Status of a task: the same values as `PROJECT_STATUS` under the keys "task-status.*".
extern LazyStaticRecord const TASK_STATUS;
/// Difficulty level of a task: Easy, Moderate, Difficult, Technical, Challenging.
extern LazyStaticRecord const DIFFICULTY_LEVEL;

} // namespace tarn_core::application

/*
 * Checks records of value and label pairs that are built from a fixed item list and a translate
 * function: which entries remain when translations are missing, that a lazy record is built once
 * under concurrent use, and that the shared records take their labels from the default locale. The
 * first two tests write a Fluent file, load it into a table and point s_table at it before a
 * record is built. The translate function receives nothing but a key, so the table and the call
 * counter live at namespace scope. The last test does its work in a child process with its own
 * environment.
 */
#include <tarn_core/application/static_record.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using tarn_core::application::build_static_record;
using tarn_core::application::LazyStaticRecord;
using tarn_core::application::StaticRecord;
using tarn_core::application::StaticRecordItem;
using tarn_core::i18n::BundleTable;
using tarn_core::i18n::LanguageIdentifier;

// The part of a key before the dot names a Fluent message and the part after it an attribute, so
// "project-status.active" is the .active line below project-status.
constexpr StaticRecordItem status_items[] = {
    { "Active", "project-status.active" },
    { "Completed", "project-status.completed" },
    { "Archived", "project-status.archived" },
};

// The table the translators below read; set by each test.
BundleTable const* s_table = nullptr;
// Atomic because a lazy record may call the translate function from whichever thread gets to it
// first.
std::atomic<int> s_translations { 0 };

// Needs s_table to point at a living table. The call is counted before the lookup, so keys without
// a translation count too.
tarn_core::Result<tarn_core::i18n::TranslatedText, tarn_core::i18n::TranslationError> translate_in_test_table(
    std::string_view key)
{
    ++s_translations;
    auto const locale = LanguageIdentifier::parse("en-US").release_value();
    return tarn_core::i18n::translate_in(
        *s_table, tarn_core::i18n::find_exact_bundle(*s_table, locale), key, std::nullopt, locale);
}

// A load failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The empty table lets the caller go on to its own checks.
BundleTable load(test_support::TemporaryFolder const& directory)
{
    auto loaded = tarn_core::i18n::load_bundle_table(directory.path());
    EXPECT_FALSE(loaded.is_error());
    return loaded.is_error() ? BundleTable {} : loaded.release_value();
}

TEST(StaticRecord, UntranslatableKeysLeaveTheirEntriesOut)
{
    struct Case {
        std::string_view name;
        std::optional<std::string_view> file; // none: no locale file at all
        std::vector<std::string_view> values;
        std::vector<std::string_view> labels;
    };
    Case const cases[] = {
        { "every key", "project-status =\n    .active = Running\n    .completed = Done\n    .archived = Stored\n",
            { "Active", "Completed", "Archived" }, { "Running", "Done", "Stored" } },
        { "archived missing", "project-status =\n    .active = Running\n    .completed = Done\n",
            { "Active", "Completed" }, { "Running", "Done" } },
        { "no locale file", std::nullopt, {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TemporaryFolder directory;
        if (c.file)
            directory.write("en-US.ftl", *c.file);
        auto const table = load(directory);
        // The table lives for one round of the loop only, so the pointer is set anew each time and
        // cleared after the last round.
        s_table = &table;
        auto const record = build_static_record(status_items, &translate_in_test_table);
        // Stops the test on a different count, since the loop below indexes the entries by the
        // expected size.
        ASSERT_EQ(record.entries().size(), c.values.size());
        for (std::size_t index = 0; index < c.values.size(); ++index) {
            EXPECT_EQ(record.entries()[index].value, c.values[index]);
            EXPECT_EQ(record.entries()[index].label, c.labels[index]);
        }
        if (!c.values.empty()) {
            EXPECT_EQ(record.label_of("Completed"), "Done");
        }
        // Only the first case keeps all three entries. In the others the lookup of a left-out
        // value gives an empty result, not an empty label.
        EXPECT_EQ(record.label_of("Archived").has_value(), c.values.size() == 3);
    }
    s_table = nullptr;
}

TEST(LazyStaticRecord, IsBuiltOnceForEveryThread)
{
    test_support::TemporaryFolder directory;
    directory.write("en-US.ftl", "project-status =\n    .active = Running\n    .completed = Done\n");
    auto const table = load(directory);
    s_table = &table;
    // Earlier tests in the same process have counted here as well.
    s_translations = 0;

    LazyStaticRecord const record(status_items, &translate_in_test_table);
    // Sized before the threads start, so each thread writes an element of its own and the vector
    // never reallocates.
    std::vector<StaticRecord const*> seen(8, nullptr);
    {
        // The inner scope makes the jthread destructors join, so all writes to `seen` are finished
        // before it is read.
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < seen.size(); ++index)
            threads.emplace_back([&, index] { seen[index] = &record.get(); });
    }
    for (auto const* each : seen)
        EXPECT_EQ(each, &*record);
    EXPECT_EQ(record->entries().size(), 2U);
    // The missing .archived is still asked for, hence three calls for two entries; eight separate
    // builds would have made 24.
    EXPECT_EQ(s_translations.load(), 3); // one build: one translation per item
    s_table = nullptr;
}

// Runs in a fresh process (the death-test child re-executes the program), so that the process-wide locale values
// are built from this test's configuration directory.
TEST(StaticRecordDeathTest, SharedRecordsAreLabelledInTheDefaultLocale)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::TemporaryFolder config_dir;
    config_dir.write("locale/en-US.ftl",
        "usage-scenarios =\n    .learning = Learning\n    .teaching = Teaching\n    .research = Research\n"
        "    .development = Development\n    .operations = Operations\n    .other = Other\n"
        "project-status =\n    .active = Active\n    .completed = Completed\n"
        "    .suspended = Suspended\n    .terminated = Terminated\n    .deleted = Deleted\n"
        "task-status =\n    .active = Open\n    .completed = Finished\n");
    config_dir.write("locale/zh-CN.ftl", "difficulty-level =\n    .easy = 简单\n");

    // Runs only in the child. The variables must be set before the first use of a shared record,
    // because what is built then stays for the life of the process.
    auto const check = [&] {
        ::setenv("TARN_APP_CONFIG_DIR", config_dir.path().c_str(), 1);
        ::setenv("TARN_APP_LOCALE", "en-US", 1);
        using namespace tarn_core::application;
        // Joins a record into text such as "Active=Open;", so one comparison covers the values,
        // the labels, their order and any missing entry.
        auto const values = [](StaticRecord const& record) {
            std::string joined;
            for (auto const& entry : record.entries())
                joined += std::string(entry.value) + "=" + entry.label + ";";
            return joined;
        };
        bool const ok = values(*USAGE_SCENARIOS)
                == "Learning=Learning;Teaching=Teaching;Research=Research;Development=Development;"
                   "Operations=Operations;Other=Other;"
            && values(*PROJECT_STATUS)
                == "Active=Active;Completed=Completed;Suspended=Suspended;"
                   "Terminated=Terminated;Deleted=Deleted;"
            && values(*TASK_STATUS) == "Active=Open;Completed=Finished;"
            && values(*DIFFICULTY_LEVEL).empty() // only in zh-CN, and the key is never looked for elsewhere
            && &*USAGE_SCENARIOS == &USAGE_SCENARIOS.get();
        // The child made its own temporary folder when it ran the test from the start, and
        // std::exit skips the destructors of local objects, so the folder is removed by hand.
        std::error_code ignored;
        std::filesystem::remove_all(config_dir.path(), ignored);
        // The exit code is what carries the result back to the parent.
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

} // namespace

/*
 * Pins the form strings of the search source types, the choice of types on offer and their
 * translated labels. Labels are fetched through `KeptTranslations`, which remembers a text once it
 * is found but asks again after a failure. The label test records each lookup that reaches the
 * translate function, so the final list shows what was kept and what was repeated.
 */
#include <vela_engine/extension/search/source_type.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <map>

namespace {

using vela_engine::extension::KeptTranslations;
using vela_engine::extension::search::SourceType;

TEST(SearchSourceTypes, FormValuesRoundTripAndTheDefaultIsHistoryRecords)
{
    struct Case {
        SourceType type;
        std::string_view value;
    };
    // Each pair is checked in both directions, so a string changed on one side alone fails.
    Case const cases[] = {
        { SourceType::HistoryRecords, "history_records" },
        { SourceType::CurrentNotebook, "current_notebook" },
        { SourceType::OpenedTabs, "opened_tabs" },
        { SourceType::WorkingDir, "working_dir" },
        { SourceType::LocalDir, "local_dir" },
        { SourceType::WebResources, "web_resources" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(vela_engine::extension::search::form_value(c.type), c.value);
        EXPECT_EQ(vela_engine::extension::search::source_type_of_form_value(c.value), c.type);
    }
    // Matching is case-sensitive, and an unknown or empty value gives no type instead of falling
    // back to the default.
    EXPECT_EQ(vela_engine::extension::search::source_type_of_form_value("History_Records"), std::nullopt);
    EXPECT_EQ(vela_engine::extension::search::source_type_of_form_value(""), std::nullopt);
    EXPECT_EQ(vela_engine::extension::search::Searcher {}.source_type, SourceType::HistoryRecords);
    // WorkingDir and LocalDir are not on offer, although they have form values and labels.
    EXPECT_EQ(vela_engine::extension::search::offered_source_types,
        (std::array { SourceType::HistoryRecords, SourceType::CurrentNotebook, SourceType::OpenedTabs,
            SourceType::WebResources }));
}

TEST(SearchSourceTypes, LabelsAreTranslatedInCodeOrderAndKept)
{
    // The web resources text is left out, so the first attempt fails at the last of the six
    // labels. `std::less<>` lets `find` take a string view without building a string.
    std::map<std::string, std::string, std::less<>> texts {
        { "omni-search.history-records", "History" },
        { "omni-search.current-notebook", "Notebook" },
        { "omni-search.opened-tabs", "Tabs" },
        { "omni-search.working-dir", "Working folder" },
        { "omni-search.local-dir", "Local folder" },
    };
    std::vector<std::string> asked;
    KeptTranslations kept([&](std::string_view key) -> tarn_core::Result<std::string> {
        asked.emplace_back(key);
        auto const found = texts.find(key);
        if (found == texts.end())
            return tarn_core::error::Error("no localization message");
        return found->second;
    });

    // One missing label fails the whole set, and the error names the type. The five labels found
    // before it are kept all the same.
    auto const failed = vela_engine::extension::search::source_type_labels(kept);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "fail to get a label for the source type `WebResources`");

    texts["omni-search.web-resources"] = "Web";
    auto const labels = TARN_ASSERT_OK(vela_engine::extension::search::source_type_labels(kept));
    EXPECT_EQ(labels,
        (std::array<std::string, 6> { "History", "Notebook", "Tabs", "Working folder", "Local folder", "Web" }));
    // A later change of the text goes unseen, because "Web" is already kept.
    texts["omni-search.web-resources"] = "Internet";
    EXPECT_EQ(TARN_ASSERT_OK(vela_engine::extension::search::source_type_labels(kept))[5], "Web");
    // Seven lookups in all: six in the failed attempt, one repeat of the missing key, and none in
    // the third call.
    EXPECT_EQ(asked,
        (std::vector<std::string> { "omni-search.history-records", "omni-search.current-notebook",
            "omni-search.opened-tabs", "omni-search.working-dir", "omni-search.local-dir", "omni-search.web-resources",
            "omni-search.web-resources" }));
}

} // namespace

/*
 * Checks the requests for the open, save and download dialogs that are built from a translate
 * function. Each request carries a kind, a title and a list of filters, which are flattened into
 * their patterns to compare them in order. One test covers the shipped locales, the other shows
 * that missing texts shrink a request but do not prevent it.
 */
#include "vela_engine/extension/message/file_dialogs.hpp"

#include "support/locale_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::webview::FileDialogKind;
using platform::webview::FileDialogRequest;

// Checks while it collects: with one pattern per filter, the flat list maps one to one onto the
// filters. The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<std::string> patterns_of(FileDialogRequest const& request)
{
    std::vector<std::string> patterns;
    for (auto const& filter : request.filters) {
        EXPECT_EQ(filter.patterns.size(), 1U);
        EXPECT_FALSE(filter.name.empty());
        patterns.insert(patterns.end(), filter.patterns.begin(), filter.patterns.end());
    }
    return patterns;
}

TEST(FileDialogs, EveryShippedLocaleGivesTitlesAndFiltersInOrder)
{
    auto const table = vela_engine::testing::shipped_bundles();
    for (auto const& bundle : *table) {
        SCOPED_TRACE(bundle.locale.to_string());
        auto const translate = vela_engine::testing::translator_of(table, bundle.locale);
        auto const open = vela_engine::extension::message::open_file_dialog(translate);
        auto const save = vela_engine::extension::message::save_file_dialog(translate);
        auto const download = vela_engine::extension::message::download_file_dialog(translate);
        EXPECT_EQ(open.kind, FileDialogKind::Open);
        EXPECT_EQ(save.kind, FileDialogKind::Save); // the host asks before replacing a file
        EXPECT_EQ(download.kind, FileDialogKind::Folder);
        EXPECT_EQ(open.title, translate("open-file-dialog.title").value());
        EXPECT_EQ(save.title, translate("save-file-dialog.title").value());
        EXPECT_EQ(download.title, translate("download-file-dialog.title").value());
        // The catch-all `*` comes last and is offered for opening but not for saving.
        EXPECT_EQ(
            patterns_of(open), (std::vector<std::string> { "*.vela", "*.velad", "*.ipynb", "*.md", "*.typ", "*" }));
        EXPECT_EQ(patterns_of(save), (std::vector<std::string> { "*.vela", "*.velad", "*.md", "*.typ", "*.html" }));
        EXPECT_TRUE(download.filters.empty());
    }
}

TEST(FileDialogs, MissingTextsLeaveOutTheirFiltersAndTitles)
{
    auto const open
        = vela_engine::extension::message::open_file_dialog(vela_engine::testing::english_without({ "    .ipynb =" }));
    // One lost text costs one filter, six patterns becoming five, and the others keep their order.
    EXPECT_EQ(patterns_of(open), (std::vector<std::string> { "*.vela", "*.velad", "*.md", "*.typ", "*" }));

    // Fails for every key, so titles fall back to an empty string and no filter is left.
    auto const nothing
        = [](std::string_view) -> tarn_core::Result<std::string> { return tarn_core::error::Error("no bundle"); };
    for (auto const& request : { vela_engine::extension::message::open_file_dialog(nothing),
             vela_engine::extension::message::save_file_dialog(nothing),
             vela_engine::extension::message::download_file_dialog(nothing) }) {
        EXPECT_EQ(request.title, "");
        EXPECT_TRUE(request.filters.empty());
    }
}

} // namespace

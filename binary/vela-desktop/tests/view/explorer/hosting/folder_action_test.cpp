/*
 * Drives the dropdown menu of one hosted folder, `docs/`, by clicking its entries on a fake page
 * and checking what reaches the storage, the clipboard and the disk. The fixture mounts the menu
 * over a recorded storage that really runs on a temporary folder, so a test can compare both the
 * request sent and the files left behind. Two clipboards are in play: copying the path writes to
 * the fake defined here, while pasting reads the text and image set on the fake desktop. A request
 * may still be running when a click returns, so tests click, answer the dialog if one opened, and
 * wait for a finished count before reading the results.
 */
#include "vela_engine/view/explorer/hosting/folder_action.hpp"

#include "view/explorer/hosting/hosting_host.hpp"

#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/clipboard.hpp>

#include <tarn_core/trace/capture.hpp>

#include <platform/base/text/base64.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::view::explorer::hosting {
namespace {

    namespace hosting = vela_engine::view::explorer::hosting;
    using platform::webview::MessageAnswer;
    using vela_engine::testing::entry_in;
    using vela_engine::testing::HostingHost;
    using vela_engine::testing::RecordedStorage;
    using vela_engine::testing::request_dict;
    using vela_notebook::value::Dict;
    using vela_notebook::value::Value;

    // What a test puts on the system clipboard; a write is kept, or refused with `refusal`.
    struct ClipboardState {
        std::optional<std::string> text;
        std::optional<vela_notebook::clipboard::ImageContent> image;
        // Only `set_text` looks at this; while it holds a message each text write fails with that
        // message.
        std::optional<std::string> refusal;
    };

    // Shares its state with the test through a shared pointer, so a test can change the state
    // after the page is mounted and the next call sees it. HTML and image writes succeed and are
    // dropped.
    class FakeSystemClipboard final : public vela_notebook::clipboard::SystemClipboard {
    public:
        explicit FakeSystemClipboard(std::shared_ptr<ClipboardState> state)
            : m_state(std::move(state))
        {
        }

        vela_notebook::Result<void> set_html(std::string_view, std::optional<std::string_view>) override { return {}; }
        vela_notebook::Result<void> set_image(vela_notebook::clipboard::ImageContent const&) override { return {}; }
        vela_notebook::Result<void> set_text(std::string_view text) override
        {
            // Checked before the write, so a refused write leaves the earlier text in place.
            if (m_state->refusal)
                return vela_notebook::error::notebook_error(*m_state->refusal);
            m_state->text = std::string(text);
            return {};
        }
        vela_notebook::Result<std::string> text() override
        {
            if (!m_state->text)
                return vela_notebook::error::notebook_error("no text on the clipboard");
            return *m_state->text;
        }
        vela_notebook::Result<vela_notebook::clipboard::ImageContent> image() override
        {
            if (!m_state->image)
                return vela_notebook::error::notebook_error("no image on the clipboard");
            return *m_state->image;
        }

    private:
        std::shared_ptr<ClipboardState> m_state;
    };

    // The member order matters: the constructor body uses the signals and the clipboard state,
    // which their initialisers have already built, and `m_host` comes last so that the mounted
    // page is destroyed before the signals, the storage and the folders it works on.
    class HostingFolderMenu : public ::testing::Test {
    protected:
        HostingFolderMenu()
        {
            // One file at the top and one in a subfolder, so that download and delete have to deal
            // with nested content.
            m_store.write("docs/a.txt", "a");
            m_store.write("docs/sub/b.txt", "b");
            m_storage = RecordedStorage::local_folder(m_store.path());
            m_host = std::make_unique<HostingHost>(
                component(&hosting::HostingFolderAction,
                    hosting::HostingFolderActionProps {
                        .path = "docs/", .url = std::nullopt, .expanded = m_expanded, .new_folder = m_new_folder }),
                "fs", m_storage, [state = m_clipboard](vela_engine::view::layout::LayoutSeed& seed) {
                    // The lambda holds its own copy of the shared pointer, so `m_clipboard` in a
                    // test and the clipboard behind the menu stay the same object.
                    seed.clipboard = std::make_shared<vela_notebook::clipboard::Clipboard>(
                        std::make_unique<FakeSystemClipboard>(state));
                });
        }

        // Finds the label's span, climbs to the enclosing `a` and clicks that, then settles until
        // nothing has been posted for a moment. The assertion returns from this helper only, so a
        // missing label fails the test without ending it.
        void click(std::string_view label)
        {
            auto* entry = entry_in(&m_host->page().page().root(), label);
            ASSERT_NE(entry, nullptr) << label;
            m_host->page().page().click(*entry);
            m_host->settle_idle();
        }

        platform::webview::FakeDesktopServices& desktop() { return m_host->layout().services(); }

        // Builds an expected request: the scheme the host was mounted with, plus `entries`. The
        // storage's `root` is left out because `RecordedStorage` records a request before its
        // backend adds the root to it.
        Dict with(std::initializer_list<std::pair<char const*, Value>> entries)
        {
            auto made = request_dict({ { "scheme", Value(std::string("fs")) } });
            for (auto const& [key, value] : entries)
                made.insert(key, value);
            return made;
        }

        // The hosted side: the storage is rooted here, so the remote path `docs/a.txt` is the file
        // `docs/a.txt` below this folder.
        test_support::TemporaryFolder m_store;
        // The user's side: the source of uploads and the target of downloads.
        test_support::TemporaryFolder m_local;
        // Starts closed, so a true value later shows that an action opened the folder.
        Signal<bool> m_expanded { false };
        Signal<std::optional<std::string>> m_new_folder { std::nullopt };
        std::shared_ptr<RecordedStorage> m_storage;
        std::shared_ptr<ClipboardState> m_clipboard = std::make_shared<ClipboardState>();
        std::unique_ptr<HostingHost> m_host;
    };

    // The eight children are six entries and two `hr` separators.
    TEST_F(HostingFolderMenu, HasItsEightChildrenAndAnUnusedTrigger)
    {
        auto* content = m_host->page().query(".dropdown-content");
        ASSERT_NE(content, nullptr);
        std::vector<std::string> children;
        // A separator is listed by its tag, which keeps its position among the entries part of the
        // comparison.
        for (auto const* child : content->children)
            children.push_back(child->tag == "hr" ? "hr" : child->text_content());
        EXPECT_EQ(children,
            (std::vector<std::string> { "Copy the path", "New folder", "hr", "Paste from the clipboard", "Upload files",
                "Download the folder", "hr", "Delete" }));
        EXPECT_EQ(vela_engine::testing::class_tokens(m_host->page().query(".dropdown")),
            (std::vector<std::string> { "dropdown", "node-action", "is-hoverable" }));
        EXPECT_TRUE(
            vela_engine::testing::draws<tarn_ui::icon::lucide::Square>(m_host->page().query(".dropdown-trigger span")));
        // Mounting the menu must not touch the storage; requests start with a click.
        EXPECT_TRUE(m_storage->requests().empty());
    }

    TEST_F(HostingFolderMenu, CreateOpensTheFolderAndEmptiesTheName)
    {
        m_new_folder.set(std::string("typed"));
        click("New folder");
        EXPECT_TRUE(m_expanded.peek());
        // An empty optional never equals a string, so this passes only if the signal holds an
        // empty name, not if it was reset to none.
        EXPECT_EQ(m_new_folder.peek(), std::string());
        EXPECT_TRUE(m_storage->requests().empty());
    }

    TEST_F(HostingFolderMenu, CopiesThePathAndLogsARefusal)
    {
        // Installed before both clicks, so the single event expected below also shows that the
        // successful copy logged nothing.
        tarn_core::trace::CaptureSink capture;
        click("Copy the path");
        EXPECT_EQ(m_clipboard->text, "docs/");
        EXPECT_FALSE(m_expanded.peek()) << "the click stops at the menu";
        m_clipboard->refusal = "the clipboard is busy";
        click("Copy the path");
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to copy path to clipboard: the clipboard is busy");
    }

    // The desktop's clipboard holds what the test pastes: a paste reads it as the window does, without waiting.
    std::optional<platform::webview::RgbaImage> rgba(std::optional<vela_notebook::clipboard::ImageContent> const& image)
    {
        if (!image)
            return std::nullopt;
        return platform::webview::RgbaImage { image->width, image->height, image->pixels };
    }

    TEST_F(HostingFolderMenu, PastesTextJsonResourcesAndImages)
    {
        // The eight bytes that open a PNG file.
        std::string const png_signature = "\x89PNG\r\n\x1a\n";
        // Three bytes that are no real image: they travel as base64 (`AQID`) and must come back as
        // the same raw bytes, whatever the MIME type claims.
        std::string const pixel_bytes = "\x01\x02\x03";
        auto const json = R"({"mime_type":"image/png","content":")" + platform::base::text::base64_encode(pixel_bytes)
            + R"(","name":"pixel"})";
        // Two pixels in one row at four bytes each, hence 2 × 1 × 4 = 8 values; the second pixel
        // is half transparent.
        vela_notebook::clipboard::ImageContent const image { 2, 1, { 255, 0, 0, 255, 0, 255, 0, 128 } };
        struct Case {
            char const* name;
            std::optional<std::string> text;
            std::optional<vela_notebook::clipboard::ImageContent> image;
            std::optional<Dict> media_object; // none: nothing is sent
        };
        // Text wins over an image, a JSON resource is unpacked into its fields, and a JSON object
        // that is no resource is not sent as plain text either.
        Case const cases[] = {
            { "plain text", "hello", std::nullopt,
                request_dict({ { "content", Value(std::string("hello")) },
                    { "mime_type", Value(std::string("text/plain")) } }) },
            { "a JSON resource", json, std::nullopt,
                request_dict({ { "content", Value(vela_notebook::value::Bytes(pixel_bytes)) },
                    { "mime_type", Value(std::string("image/png")) }, { "name", Value(std::string("pixel")) } }) },
            { "text and an image: the text", "over", image,
                request_dict(
                    { { "content", Value(std::string("over")) }, { "mime_type", Value(std::string("text/plain")) } }) },
            { "a JSON object that is no resource", std::string(R"({"a":1})"), std::nullopt, std::nullopt },
            { "an empty clipboard", std::nullopt, std::nullopt, std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            m_storage->clear();
            desktop().clipboard_text = c.text;
            desktop().clipboard_image = rgba(c.image);
            // `clear` forgets the requests but not the finished count, which keeps growing over
            // the cases. The count is therefore read before the click and the wait is for one
            // more: after two finished pastes the next case waits for three.
            auto const finished = m_storage->finished();
            click("Paste from the clipboard");
            // With nothing sent there is no count to wait for; the settling inside `click` is what
            // gives a stray request time to show up.
            if (!c.media_object) {
                EXPECT_TRUE(m_storage->requests().empty());
                continue;
            }
            ASSERT_TRUE(m_host->settle_requests(finished + 1));
            EXPECT_EQ(m_storage->requests(),
                std::vector<Dict> { with({ { "operation", Value(std::string("paste")) },
                    { "remote_dir", Value(std::string("docs/")) }, { "media_object", Value(*c.media_object) } }) });
        }
        EXPECT_TRUE(m_expanded.peek()) << "a paste opens the folder";

        // An image alone becomes a PNG of its size.
        m_storage->clear();
        // The text has to be gone, or it would be pasted in place of the image.
        desktop().clipboard_text.reset();
        desktop().clipboard_image = rgba(image);
        auto const finished = m_storage->finished();
        click("Paste from the clipboard");
        ASSERT_TRUE(m_host->settle_requests(finished + 1));
        // `requests()` returns a copy, so it is kept in a local: the `media` pointer below points
        // into it.
        auto const requests = m_storage->requests();
        ASSERT_EQ(requests.size(), 1U);
        auto const* media = requests[0].find("media_object");
        ASSERT_TRUE(media && media->is_dict());
        EXPECT_EQ(*media->as_dict().find("mime_type"), Value(std::string("image/png")));
        EXPECT_EQ(*media->as_dict().find("width"), Value(std::int64_t { 2 }));
        EXPECT_EQ(*media->as_dict().find("height"), Value(std::int64_t { 1 }));
        auto const& content = media->as_dict().find("content")->as_bytes().view();
        // The checks below read up to byte 24, and `substr` throws if its start lies past the end.
        ASSERT_GT(content.size(), 24U);
        EXPECT_EQ(content.substr(0, 8), png_signature);
        // After the 8-byte signature come the chunk's 4-byte length, its type at offset 12, and
        // then the width and height at 16 and 20.
        EXPECT_EQ(content.substr(12, 4), "IHDR");
        // Both sizes are 4-byte big-endian, so 2 is `00 00 00 02`. The length 8 is passed
        // explicitly because the literal starts with a zero byte and would otherwise give an empty
        // string.
        EXPECT_EQ(content.substr(16, 8), std::string("\0\0\0\x02\0\0\0\x01", 8)) << "2 × 1 pixels";
    }

    // A local file the explorer copied (its absolute path on the clipboard) is pasted as the file itself; any other
    // text that looks like a path is pasted as text.
    TEST_F(HostingFolderMenu, PastesACopiedLocalFileAsTheFile)
    {
        auto const report = m_local.write("report.csv", "city,rain\nOslo,30\n");
        struct Case {
            char const* name;
            std::string text;
            bool uploads;
        };
        // Each refused case misses one condition for an upload: the path must exist, be a file, be
        // absolute and be the whole text. The last case shows that the text isn't trimmed: its
        // newline stops the upload and stays in the pasted content.
        Case const cases[] = {
            { "a copied file", report.string(), true },
            { "a file that is not there", (m_local.path() / "missing.csv").string(), false },
            { "a folder", m_local.path().string(), false },
            { "a relative path", "report.csv", false },
            { "a path with a line after it", report.string() + "\n", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            m_storage->clear();
            desktop().clipboard_text = c.text;
            desktop().clipboard_image.reset();
            // Each case sends exactly one request, either an upload or a paste, so one wait serves
            // both kinds.
            auto const finished = m_storage->finished();
            click("Paste from the clipboard");
            ASSERT_TRUE(m_host->settle_requests(finished + 1));
            auto const expected = c.uploads
                ? with({ { "operation", Value(std::string("upload")) }, { "remote_dir", Value(std::string("docs/")) },
                    { "local_path", Value(report.string()) } })
                : with({ { "operation", Value(std::string("paste")) }, { "remote_dir", Value(std::string("docs/")) },
                    { "media_object",
                        Value(request_dict(
                            { { "content", Value(c.text) }, { "mime_type", Value(std::string("text/plain")) } })) } });
            EXPECT_EQ(m_storage->requests(), std::vector<Dict> { expected });
        }
        EXPECT_EQ(test_support::read_file(m_store.path() / "docs/report.csv"), "city,rain\nOslo,30\n")
            << "the file arrives under its own name";
    }

    TEST_F(HostingFolderMenu, UploadsEachChosenFileAndGoesOnAfterAFailure)
    {
        tarn_core::trace::CaptureSink capture;
        auto const first = m_local.write("first.txt", "1");
        // Never written, so the upload in the middle fails while its neighbours can succeed.
        auto const missing = m_local.path() / "missing.txt";
        auto const third = m_local.write("third.txt", "3");
        click("Upload files");
        ASSERT_EQ(desktop().open_file_dialogs().size(), 1U);
        EXPECT_EQ(desktop().open_file_dialogs()[0].kind, platform::webview::FileDialogKind::OpenMultiple);
        EXPECT_EQ(desktop().open_file_dialogs()[0].title, "Choose the files to upload");
        ASSERT_TRUE(desktop().answer_files({ first, missing, third }));
        // A failed request counts as finished too, so the wait is for all three.
        ASSERT_TRUE(m_host->settle_requests(3));

        auto upload = [&](std::filesystem::path const& local) {
            return with({ { "operation", Value(std::string("upload")) }, { "remote_dir", Value(std::string("docs/")) },
                { "local_path", Value(local.string()) } });
        };
        // A request is recorded before it runs, so the failing one appears here as well, in the
        // order the files were chosen.
        EXPECT_EQ(m_storage->requests(), (std::vector<Dict> { upload(first), upload(missing), upload(third) }));
        EXPECT_TRUE(m_expanded.peek());
        EXPECT_EQ(test_support::read_file(m_store.path() / "docs/first.txt"), "1");
        EXPECT_EQ(test_support::read_file(m_store.path() / "docs/third.txt"), "3");
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        // `rfind` with start 0 tests for a prefix: it gives 0 on a match and `npos` otherwise. The
        // rest of the message is the storage's own wording and isn't compared.
        EXPECT_EQ(events[0].field("message").value_or("").rfind("fail to upload the file: ", 0), 0U)
            << events[0].field("message").value_or("");
    }

    TEST_F(HostingFolderMenu, DownloadsTheFolderWithAllItHoldsIntoTheChosenFolder)
    {
        // Only a change matters, so the value is remembered and compared for inequality after the
        // download.
        auto const before = m_host->layout().contexts().folder_tree_id.peek();
        click("Download the folder");
        ASSERT_EQ(desktop().open_file_dialogs().size(), 1U);
        EXPECT_EQ(desktop().open_file_dialogs()[0].kind, platform::webview::FileDialogKind::Folder);
        EXPECT_EQ(desktop().open_file_dialogs()[0].title, "Save the download");
        EXPECT_TRUE(desktop().open_file_dialogs()[0].start_folder.empty())
            << "no working folder: the platform's choice";
        ASSERT_TRUE(desktop().answer_files({ m_local.path() }));
        ASSERT_TRUE(m_host->settle_requests(1));
        EXPECT_EQ(m_storage->requests(),
            std::vector<Dict> {
                with({ { "operation", Value(std::string("download")) }, { "remote_path", Value(std::string("docs/")) },
                    { "recursive", Value(true) }, { "local_dir", Value(m_local.path().string()) } }) });
        // The folder's own name is kept: `docs/sub/b.txt` lands as `docs/sub/b.txt` below the
        // chosen folder, not as `sub/b.txt`.
        EXPECT_EQ(test_support::read_file(m_local.path() / "docs/a.txt"), "a");
        EXPECT_EQ(test_support::read_file(m_local.path() / "docs/sub/b.txt"), "b");
        EXPECT_NE(m_host->layout().contexts().folder_tree_id.peek(), before) << "the trees list again";

        // The menu's request is copied for each click, so a second download sends the same request again.
        click("Download the folder");
        ASSERT_TRUE(desktop().answer_files({ m_local.path() }));
        // Nothing is cleared in this test, so the count covers both downloads.
        ASSERT_TRUE(m_host->settle_requests(2));
        auto const requests = m_storage->requests();
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[1], requests[0]);
    }

    TEST_F(HostingFolderMenu, DeletesTheFolderOnlyOnceConfirmed)
    {
        click("Delete");
        ASSERT_EQ(desktop().open_messages().size(), 1U);
        EXPECT_EQ(desktop().open_messages()[0].kind, platform::webview::MessageKind::Warning);
        // The question has to name the folder, so that the user sees what is about to go.
        EXPECT_NE(desktop().open_messages()[0].text.find("docs"), std::string::npos)
            << desktop().open_messages()[0].text;
        ASSERT_TRUE(desktop().answer_message(MessageAnswer::Ok));
        ASSERT_TRUE(m_host->settle_requests(1));
        EXPECT_EQ(m_storage->requests(),
            std::vector<Dict> {
                with({ { "operation", Value(std::string("remove_all")) }, { "path", Value(std::string("docs/")) } }) });
        // The subfolder and its file must go too, since the request is `remove_all` on the whole
        // path.
        EXPECT_FALSE(std::filesystem::exists(m_store.path() / "docs"));
    }

    TEST_F(HostingFolderMenu, CancelledDialogsSendNothing)
    {
        click("Upload files");
        // An empty list is how the fake desktop reports a file dialog dismissed without a choice;
        // the folder dialog below is answered the same way.
        ASSERT_TRUE(desktop().answer_files({}));
        click("Download the folder");
        ASSERT_TRUE(desktop().answer_files({}));
        click("Delete");
        ASSERT_TRUE(desktop().answer_message(MessageAnswer::Cancel));
        click("Delete");
        // Closing the message is a separate answer from Cancel, and only Ok may delete, so both
        // are tried.
        ASSERT_TRUE(desktop().answer_message(MessageAnswer::Closed));
        // No request is expected, so there is no count to wait for; settling gives an unwanted one
        // the chance to appear before the checks.
        m_host->settle_idle();
        EXPECT_EQ(desktop().open_dialog_count(), 0U);
        EXPECT_TRUE(m_storage->requests().empty());
        EXPECT_FALSE(m_expanded.peek()) << "a cancelled upload leaves the folder closed";
        EXPECT_TRUE(std::filesystem::exists(m_store.path() / "docs/a.txt"));
    }

} // namespace
} // namespace vela_engine::view::explorer::hosting

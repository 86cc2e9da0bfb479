/*
 * Checks how a media kind is derived from a MIME type, a file extension or a whole text. The first
 * two tests call pure lookups, while the detection tests pass through a UrlMediaTypes whose
 * requests are answered from an in-memory table. The requester and the test share one atomic
 * counter, so each detection test can tell a remembered answer from a fresh request. Detection
 * runs both waiting for the answer and returning at once with a provisional kind.
 */
#include "media/url_media_types.hpp"

#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/media/mime.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace vela_notebook::media;

namespace {

// Answers HEAD requests from a table and counts them.
class TableRequester final : public HeadRequester {
public:
    // Keeps a reference to the counter, so the counter must outlive the requester; the tests
    // declare it before the UrlMediaTypes that owns the requester.
    explicit TableRequester(std::map<std::string, std::optional<std::string>> answers, std::atomic<int>& requests)
        : m_answers(std::move(answers))
        , m_requests(requests)
    {
    }

    std::optional<std::string> content_type(std::string const& url) override
    {
        // Counted before the lookup, so a request for a URL without a row counts as well.
        ++m_requests;
        auto const found = m_answers.find(url);
        // A missing row stands for a failed request and gives the same nullopt as a row that holds
        // no type.
        return found == m_answers.end() ? std::nullopt : found->second;
    }

private:
    std::map<std::string, std::optional<std::string>> m_answers;
    // Atomic because a detection that does not wait lets the request run beside the test's own
    // thread.
    std::atomic<int>& m_requests;
};

} // namespace

TEST(MediaType, FromMimeByTopLevelType)
{
    struct Case {
        std::string_view mime;
        MediaType kind;
    };
    // Under `application` the subtype decides: pdf is a Document, mathml is Math with or without
    // its `+xml` suffix, and json falls through to Binary.
    Case const cases[] = {
        { "image/png", MediaType::Image },
        { "audio/mpeg", MediaType::Audio },
        { "video/mp4", MediaType::Video },
        { "model/stl", MediaType::Model },
        { "font/woff2", MediaType::Font },
        { "text/csv", MediaType::Text },
        { "application/pdf", MediaType::Document },
        { "application/mathml+xml", MediaType::Math },
        { "application/mathml", MediaType::Math },
        { "application/json", MediaType::Binary },
        { "multipart/mixed", MediaType::Binary },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.mime));
        EXPECT_EQ(MediaType::from_mime(TARN_ASSERT_OK(Mime::parse(c.mime))), c.kind);
    }
}

TEST(MediaType, FromExtension)
{
    struct Case {
        std::string_view extension;
        std::optional<MediaType> kind;
    };
    // Binary and nullopt differ: `ipynb` is a known extension of Binary kind, while `nothing` is
    // not known at all.
    Case const cases[] = {
        { "wps", MediaType::Document }, // before the table says application/kswps
        { "docx", MediaType::Document },
        { "DOCX", std::nullopt }, // not the document rule, and no table row
        { "vela", MediaType::Text },
        { "ipynb", MediaType::Binary },
        { "png", MediaType::Image },
        { "mp3", MediaType::Audio },
        { "nothing", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.extension));
        EXPECT_EQ(MediaType::from_extension(c.extension), c.kind);
    }
}

TEST(MediaType, DetectsTextsWithoutTheNetwork)
{
    std::atomic<int> requests = 0;
    // The one row belongs to a URL that no case uses; it is the counter that matters here.
    UrlMediaTypes urls(std::make_unique<TableRequester>(
        std::map<std::string, std::optional<std::string>> { { "https://a.test/x", "audio/mpeg" } }, requests));
    struct Case {
        std::string_view text;
        MediaType kind;
    };
    // The extension is taken from the path alone: `/dir.v2/clip.webm?x=1#y` gives webm, despite
    // the dot in the folder name and the query and fragment behind it. A link to a pdf stays a
    // Hyperlink although application/pdf is a Document, and a scheme other than http or https, an
    // empty host or a blank in the host makes the whole text plain Text.
    Case const cases[] = {
        { "https://a.test/photo.png", MediaType::Image },
        { "http://a.test/dir.v2/clip.webm?x=1#y", MediaType::Video },
        { "https://a.test/report.pdf", MediaType::Hyperlink },
        { "http://", MediaType::Text },
        { "https://a b.test/x.png", MediaType::Text },
        { "ftp://a.test/photo.png", MediaType::Text },
        { "<p><math display=\"block\"><mi>x</mi></math></p>", MediaType::Math },
        { "<math><mi>x</mi></math>", MediaType::Text },
        { "plain words", MediaType::Text },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(MediaType::detect(c.text, &urls, Wait::Yes), c.kind);
    }
    // Wait::Yes would have allowed requests, so zero shows that each text was decided from its
    // characters alone.
    EXPECT_EQ(requests.load(), 0);
}

TEST(MediaType, DetectionWaitingAsksTheServerOncePerUrl)
{
    std::atomic<int> requests = 0;
    // The stream's answer has mixed case and a parameter, neither of which may hide that it is
    // audio.
    UrlMediaTypes urls(std::make_unique<TableRequester>(
        std::map<std::string, std::optional<std::string>> {
            { "https://a.test/stream", "Audio/MPEG; charset=binary" },
            { "https://a.test/page", "text/html" },
            { "https://a.test/garbled", "not a type" },
        },
        requests));
    struct Case {
        std::string_view url;
        MediaType kind;
    };
    // No path here has an extension that settles the kind, `unknownext` included, so each case has
    // to ask. A page, an unreadable type and a failed request all end as Hyperlink.
    Case const cases[] = {
        { "https://a.test/stream", MediaType::Audio },
        { "https://a.test/page", MediaType::Hyperlink },
        { "https://a.test/garbled", MediaType::Hyperlink },
        { "https://a.test/unreachable", MediaType::Hyperlink }, // the request fails
        { "https://a.test/archive.unknownext", MediaType::Hyperlink },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        EXPECT_EQ(MediaType::detect(c.url, &urls, Wait::Yes), c.kind);
    }
    // One request for each case, the two without a table row among them.
    EXPECT_EQ(requests.load(), 5);
    // The second pass must be answered from memory, failures and unreadable types included; if
    // only successes were kept, the count would rise above 5.
    for (auto const& c : cases) {
        EXPECT_EQ(MediaType::detect(c.url, &urls, Wait::Yes), c.kind);
    }
    EXPECT_EQ(requests.load(), 5);
}

TEST(MediaType, DetectionWithoutWaitingRendersALinkUntilTheWorkerKnows)
{
    // The counter and the three variables the callback captures by reference are declared before
    // `urls`, so they are destroyed after it.
    std::atomic<int> requests = 0;
    std::mutex mutex;
    std::condition_variable resolved_signal;
    std::string resolved;
    UrlMediaTypes urls(
        std::make_unique<TableRequester>(
            std::map<std::string, std::optional<std::string>> { { "https://a.test/v", "video/mp4" } }, requests),
        [&](std::string const& url) {
            // `resolved` is written under the mutex the wait below uses, so the waiting thread
            // cannot miss the change between its check and its sleep.
            std::scoped_lock lock(mutex);
            resolved = url;
            resolved_signal.notify_all();
        });

    // Without Wait::Yes the call answers Hyperlink at once and leaves the request to finish behind
    // it.
    EXPECT_EQ(MediaType::detect("https://a.test/v", &urls), MediaType::Hyperlink);
    {
        std::unique_lock lock(mutex);
        // The predicate covers a callback that ran before the wait began as well as spurious
        // wakeups; the time limit turns a callback that never comes into a failure instead of a
        // hang.
        ASSERT_TRUE(resolved_signal.wait_for(lock, std::chrono::seconds(30), [&] { return !resolved.empty(); }));
    }
    EXPECT_EQ(resolved, "https://a.test/v");
    // By the time the callback has run, the answer must already be stored, so a view that redraws
    // on the signal gets the final kind.
    EXPECT_TRUE(urls.is_known("https://a.test/v"));
    EXPECT_EQ(MediaType::detect("https://a.test/v", &urls), MediaType::Video);
    // Two detections, one request: the second was served from the stored answer.
    EXPECT_EQ(requests.load(), 1);
}

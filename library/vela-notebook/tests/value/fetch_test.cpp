/*
 * Fetches from a real HTTP server on the loopback address and checks how each response becomes a
 * value. The fixture registers fixed responses, starts the server on its own thread and builds the
 * client and services that the tests pass to list_from_result. The declared content type and the
 * extension in the URL decide the conversion, and an error status counts as failure only when the
 * services ask for it. The choice of the part to keep from a JSON document is tested without a
 * server.
 */
#include "vela_notebook/value/fetch.hpp"

#include "support/print_value.hpp"

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/result.hpp>

#include <thread>

using namespace vela_notebook::value;

namespace {

// Each test gets its own server and port. SetUp must finish before url() gives a usable address,
// because the port is known only after binding.
class FetchServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const serve = [this](std::string path, std::string body, std::string content_type, int status = 200) {
            // The handler holds copies of the body, type and status, since it runs on the server's
            // side long after the arguments of `serve` are gone.
            m_server.Get(path, [body, content_type, status](httplib::Request const&, httplib::Response& response) {
                response.status = status;
                // An empty type is sent as an empty header, which counts as no content type.
                response.set_content(body, content_type);
            });
        };
        serve("/table", "a,b\n1,x\n", "text/csv");
        serve("/tabs", "a\tb\n\"q\t2\n", "text/tab-separated-values");
        serve("/ragged", "a,b\n1\n", "text/csv");
        serve("/page", "<title>T</title>", "text/html; charset=utf-8");
        serve("/missing", "<p>not here</p>", "text/html", 404);
        serve("/notes.md", "# N", "text/plain");
        serve("/data.csv", "a\n1\n", "text/plain");
        serve("/readme", "plain", "text/plain");
        serve("/doc", "*x*", "text/markdown");
        serve("/json", R"({"data":[1,2],"result":3})", "application/json; charset=utf-8");
        serve("/result", R"({"result":{"k":true}})", "application/json");
        serve("/whole", R"({"other":1})", "application/problem+json");
        serve("/broken", "{", "application/json");
        serve("/octets", std::string("\x00\x01", 2), "application/octet-stream");
        serve("/photo.png", "PNG", "");
        serve("/noextension", "x", "");
        serve("/svg", "<svg/>", "image/svg+xml");
        serve("/css", "a{}", "text/css; charset=utf-8");
        serve("/bad-type", "x", "not-a-type");
        // One request per connection, so stopping never waits for an idle keep-alive connection.
        m_server.set_keep_alive_max_count(1);
        // Binding to a free port before the thread starts makes the port known here, and lets
        // tests run side by side without fighting over a fixed number.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        // Waits until the server is listening, so that no test sends a request too early.
        while (!m_server.is_running())
            std::this_thread::yield();
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        // The services hold only a pointer into m_client. Copies of m_services made in a test
        // share that client and must not outlive the fixture.
        m_services.client = &*m_client;
        // The "pre:" mark shows in the expected values which contents went through the Markdown
        // step.
        m_services.preprocess_markdown = [](std::string_view text) { return "pre:" + std::string(text); };
    }

    void TearDown() override
    {
        // Stopping makes listen_after_bind return. Without it the join below would wait forever.
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    static Value resource(std::string_view mime, Value content)
    {
        return Value(Dict({ { "mime_type", Value(mime) }, { "content", std::move(content) } }));
    }

    httplib::Server m_server;
    int m_port { 0 };
    std::jthread m_thread;
    std::optional<tarn_core::http::Client> m_client;
    FetchServices m_services;
};

} // namespace

TEST_F(FetchServer, ConvertsByContentType)
{
    // The page reader is added to a copy, so m_services still has none for the last check of this
    // test.
    auto pages = m_services;
    pages.read_page = [](std::string_view html, std::string_view) -> vela_notebook::Result<Dict> {
        return Dict({ { "title", Value("T") }, { "content", Value(html) } });
    };
    struct Case {
        std::string_view path;
        Value value;
    };
    // A response typed text/csv is parsed into rows, but /data.csv arrives as text/plain and
    // becomes a text/csv resource with its text intact. The extension refines text/plain and
    // stands in for a missing type, as with /photo.png. In tab-separated text a quote is an
    // ordinary character, so `"q` stays as it is. A subtype ending in +json is read as JSON, and
    // svg is kept as bytes.
    Case const cases[] = {
        { "/table", Value(List { Value(Dict({ { "a", Value(1) }, { "b", Value("x") } })) }) },
        { "/tabs", Value(List { Value(Dict({ { "a", Value("\"q") }, { "b", Value(2) } })) }) },
        { "/notes.md", resource("text/markdown", Value("pre:# N")) },
        { "/data.csv", resource("text/csv", Value("a\n1\n")) },
        { "/readme", resource("text/plain", Value("plain")) },
        { "/doc", resource("text/markdown", Value("pre:*x*")) },
        { "/json", Value(List { Value(1), Value(2) }) },
        { "/result", Value(Dict({ { "k", Value(true) } })) },
        { "/whole", Value(Dict({ { "other", Value(1) } })) },
        { "/octets", Value(Bytes(std::string_view("\x00\x01", 2))) },
        { "/photo.png", resource("image/png", Value(Bytes(std::string_view("PNG")))) },
        { "/svg", resource("image/svg+xml", Value(Bytes(std::string_view("<svg/>")))) },
        { "/css", resource("text/css; charset=utf-8", Value("a{}")) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(TARN_ASSERT_OK(list_from_result(url(c.path), pages)), c.value);
    }

    // The reader returns only a title and content; the `url` entry is added by the fetch.
    auto const page = TARN_ASSERT_OK(list_from_result(url("/page"), pages));
    EXPECT_EQ(page,
        Value(Dict(
            { { "title", Value("T") }, { "content", Value("<title>T</title>") }, { "url", Value(url("/page")) } })));
    // By default a 404 is converted like any other response, so the body of the error page is
    // still readable.
    auto const missing = TARN_ASSERT_OK(list_from_result(url("/missing"), pages));
    EXPECT_EQ(*missing.as_dict().find("content"), Value("<p>not here</p>"));

    // Without a page reader a page stays an HTML resource.
    EXPECT_EQ(TARN_ASSERT_OK(list_from_result(url("/page"), m_services)),
        resource("text/html; charset=utf-8", Value("<title>T</title>")));
}

TEST_F(FetchServer, ReportsFailures)
{
    struct Case {
        std::string_view path;
        std::string_view error_start;
    };
    // In /ragged the header is record 1, and record 2 has one field where two are needed.
    // /noextension has neither a content type nor an extension to go by. A malformed type is an
    // error and does not fall back to the extension.
    Case const cases[] = {
        { "/ragged", "CSV error: record 2" },
        { "/broken", "invalid JSON" },
        { "/noextension", "unknown content type" },
        { "/bad-type", "invalid MIME type `not-a-type`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        auto const fetched = list_from_result(url(c.path), m_services);
        ASSERT_TRUE(fetched.is_error());
        EXPECT_TRUE(fetched.error().message().starts_with(c.error_start)) << fetched.error().message();
    }
    // Nothing is expected to listen on port 1. Only the failure is checked, not its wording.
    auto const refused = list_from_result("http://127.0.0.1:1/x", m_services);
    EXPECT_TRUE(refused.is_error());
}

TEST_F(FetchServer, FailingOnAnErrorStatusNamesIt)
{
    auto services = m_services;
    services.error_status = ErrorStatus::Fail;
    auto const missing = list_from_result(url("/missing"), services);
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "fail to fetch `" + url("/missing") + "`: HTTP 404");
    // With the same services a response of status 200 is converted as usual.
    EXPECT_EQ(TARN_ASSERT_OK(list_from_result(url("/readme"), services)), resource("text/plain", Value("plain")));
}

TEST(ListResultData, KeepsDataThenResultThenTheWhole)
{
    struct Case {
        std::string_view json;
        std::string_view kept;
    };
    // `data` wins over `result` when both are present. A document that is not an object has
    // neither key and is kept whole.
    Case const cases[] = {
        { R"({"data":[1],"result":2})", "[1]" },
        { R"({"result":2})", "2" },
        { R"({"x":1})", R"({"x":1})" },
        { "[1]", "[1]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        auto const document = TARN_ASSERT_OK(tarn_core::json::parse(c.json));
        // The expected text is parsed as well, so the comparison is between documents and does not
        // depend on spacing.
        EXPECT_EQ(list_result_data(document), TARN_ASSERT_OK(tarn_core::json::parse(c.kept)));
    }
}

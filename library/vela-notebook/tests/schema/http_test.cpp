/*
 * Runs HTTP schema requests against a loopback server and checks what is sent and what comes back.
 * The fixture registers its routes and starts the server before a test body, then stops it
 * afterwards. `fetch` parses a TOML source and hands the table to `schema::fetch_http_request`.
 * One route echoes requests as text for string comparison; the others give fixed answers,
 * redirects or oversized bodies. Only the cancellation test goes through the evaluation service,
 * meeting the held route through a mutex, a condition and two flags.
 */
#include "schema/http.hpp"

#include "agent.hpp"
#include "schema/evaluate.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

#include <gtest/gtest.h>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <string>
#include <vector>

using namespace vela_notebook;
using value::Dict;
using value::List;
using value::Value;

namespace {

// The table of a TOML source, as the schema dispatcher hands it over.
Dict table_of(std::string const& source)
{
    auto parsed = toml::parse(source);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
    // parse error the caller gets an empty table.
    EXPECT_FALSE(parsed.is_error()) << source;
    if (parsed.is_error())
        return {};
    return value::value_from_toml(toml::Value(parsed.release_value())).as_dict();
}

class SchemaHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& server = m_server.server();
        // The request as the server saw it: method and target, every Content-Type value, a few headers, the body.
        auto const echo = [](httplib::Request const& request, httplib::Response& response) {
            std::string text = request.method + " " + request.target + "\n";
            // Every value is listed, so a Content-Type sent twice shows up as two entries on this
            // line and fails the comparison.
            auto const types = request.get_header_value_count("Content-Type");
            text += "content-type:";
            for (std::size_t index = 0; index < types; ++index)
                text += " " + request.get_header_value("Content-Type", index);
            text += "\n";
            for (auto const* name : { "User-Agent", "X-Count", "Authorization", "Cookie" }) {
                if (request.has_header(name))
                    text += std::string(name) + ": " + request.get_header_value(name) + "\n";
            }
            text += "\n" + request.body;
            response.set_content(text, "text/plain; charset=utf-8");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Put("/echo", echo);
        server.Patch("/echo", echo);
        server.Delete("/echo", echo);
        server.Options("/echo", echo);
        // The inner handler copies type, body and status because it runs after SetUp has returned;
        // `server` is needed only while the route is registered.
        auto const typed = [&server](std::string path, std::string type, std::string body, int status = 200) {
            server.Get(path, [type, body, status](httplib::Request const&, httplib::Response& response) {
                response.status = status;
                if (type.empty())
                    response.body = body;
                else
                    response.set_content(body, type.c_str());
            });
        };
        typed("/csv", "text/csv", "a,b\n1,x\n2,\"y,z\"\n");
        typed("/tsv", "text/tab-separated-values", "a\tb\n\"q\"\t2.5\n");
        typed("/plain", "text/plain; charset=utf-8", "plain text");
        typed("/latin1", "text/plain; charset=ISO-8859-1", "caf\xE9");
        typed("/markdown", "text/markdown", "  # Sum \\( x \\)  \n");
        typed("/json", "application/json", R"({"data":[1,2],"result":3,"other":{"k":"v"}})");
        typed("/json-result", "application/json", R"({"result":{"k":true}})");
        typed("/json-null-data", "application/json", R"({"data":null,"result":1})");
        typed("/json-array", "application/json", "[1,2]");
        typed("/json-bad", "application/json", "{");
        typed("/problem", "application/problem+json", R"({"title":"x"})");
        typed("/text-json", "text/json", R"({"a":1})");
        // The explicit length keeps the final NUL: four bytes up to the G and the zero byte make
        // 5.
        typed("/png", "image/png", std::string("\x89PNG\0", 5));
        typed("/octet", "application/octet-stream", "raw");
        typed("/missing", "text/html", "<p>gone</p>", 404);
        typed("/untyped", "", ""); // the server names a type for every body that is not empty
        typed("/bad-type", "nonsense", "body");
        typed("/csv-short", "text/csv", "a,b\n1\n");
        // The number in the path is the count of redirects to follow: `/hops/2` leads to
        // `/hops/1`, then to `/hops/0`, which answers.
        server.Get(R"(/hops/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
            auto const left = std::stoi(request.matches[1]);
            if (left == 0)
                response.set_content("arrived", "text/plain");
            else
                response.set_redirect("/hops/" + std::to_string(left - 1));
        });
        server.Get("/to-ftp", [](httplib::Request const&, httplib::Response& response) {
            response.set_redirect("ftp://127.0.0.1/file");
        });
        // Leads back to this server under the name `localhost`, so the host changes while the echo
        // route stays the same.
        server.Get("/to-other-host", [this](httplib::Request const&, httplib::Response& response) {
            response.set_redirect(m_server.url("/echo", "localhost"));
        });
        server.Get("/to-same-host",
            [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/echo"); });
        m_big_text.assign(schema::max_whole_body_bytes + 1, 'x');
        m_big_csv = "a\n";
        // Adds ten-byte rows to a two-byte header until the limit is passed. With a limit of
        // 10485760 bytes that takes 1048576 rows, 10485762 bytes in all.
        while (m_big_csv.size() <= schema::max_whole_body_bytes)
            m_big_csv += "123456789\n";
        server.Get("/big-text", [this](httplib::Request const&, httplib::Response& response) {
            response.set_content(m_big_text, "text/plain");
        });
        server.Get("/big-csv", [this](httplib::Request const&, httplib::Response& response) {
            response.set_content(m_big_csv, "text/csv");
        });
        // Answers only once the test ends, so only cancellation ends a request to it earlier.
        server.Get("/held", [this](httplib::Request const&, httplib::Response& response) {
            // The mutex covers both flags. Waiting gives it up, which lets the test read
            // `m_held_arrived` and TearDown set `m_released` while this handler sleeps.
            std::unique_lock lock(m_held_mutex);
            m_held_arrived = true;
            m_held_condition.notify_all();
            m_held_condition.wait(lock, [this] { return m_released; });
            response.set_content("late", "text/plain");
        });
        // Comes after all routes are registered. A failure here is fatal: GoogleTest then skips
        // the test body but still runs TearDown.
        ASSERT_TRUE(m_server.start());
    }

    void TearDown() override
    {
        {
            // Setting the flag under the mutex keeps a handler from missing the notification
            // between finding it false and going to sleep.
            std::scoped_lock lock(m_held_mutex);
            m_released = true;
        }
        // Wakes the held handler before the server is stopped, since it would not return on its
        // own.
        m_held_condition.notify_all();
        m_server.stop();
    }

    // Calls the HTTP code directly, so a source needs no `schema` key, and returns errors
    // unchanged for the tests that expect them.
    Result<Value> fetch(std::string const& source)
    {
        auto const agent = agent::shared(agent::Use::Schema);
        EXPECT_TRUE(agent.has_value());
        return schema::fetch_http_request(table_of(source), *agent.value());
    }

    std::string url(std::string_view path) const { return m_server.url(path); }

    std::mutex m_held_mutex;
    std::condition_variable m_held_condition;
    bool m_held_arrived { false };
    bool m_released { false };
    std::string m_big_text;
    std::string m_big_csv;
    // Declared last and so destroyed first, before the mutex, condition and strings its handlers
    // reach through `this`.
    test_support::LoopbackServer m_server;
};

TEST_F(SchemaHttp, SendsTheRequestTheTableDescribes)
{
    struct Case {
        std::string_view name;
        std::string keys; // TOML after `url`
        std::string echo;
    };
    std::string const json_type = "content-type: application/json; charset=utf-8\n";
    std::string const agent = "User-Agent: VelaAgent/1.0\n";
    // Echoes are compared whole, so a wrong escape or a stray body fails the case. In the first,
    // the query `b = 10, a = "x y", c = true` becomes `a=x+y&b=10&c=true`. A form is stricter than
    // a query: it drops the number and the boolean and sends only `t=a+b%26c`.
    Case const cases[] = {
        { "query keys in sorted order, values as text", "query = { b = 10, a = \"x y\", c = true }",
            "GET /echo?a=x+y&b=10&c=true\ncontent-type:\n" + agent + "\n" },
        { "lower-case method means GET, never a body", "method = \"post\"\ndata = \"x\"",
            "GET /echo\ncontent-type:\n" + agent + "\n" },
        { "DELETE has no body whatever data says", "method = \"DELETE\"\ndata_type = \"text\"\ndata = \"x\"",
            "DELETE /echo\ncontent-type:\n" + agent + "\n" },
        { "POST without data sends JSON null", "method = \"POST\"", "POST /echo\n" + json_type + agent + "\nnull" },
        { "JSON dict pretty-printed", "method = \"POST\"\ndata_type = \"json\"\ndata = { a = 1, b = [\"x\", 1.5] }",
            "POST /echo\n" + json_type + agent + "\n{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    1.5\n  ]\n}" },
        { "JSON string", "method = \"PATCH\"\ndata = \"say \\\"hi\\\"\"",
            "PATCH /echo\n" + json_type + agent + "\n\"say \\\"hi\\\"\"" },
        { "form keeps only text entries",
            "method = \"POST\"\ndata_type = \"form\"\ndata = { t = \"a b&c\", n = 1, f = true }",
            "POST /echo\ncontent-type: application/x-www-form-urlencoded\n" + agent + "\nt=a+b%26c" },
        { "form without a dict sends an empty body", "method = \"POST\"\ndata_type = \"form\"\ndata = \"x\"",
            "POST /echo\ncontent-type:\n" + agent + "\n" },
        { "text with a number sends an empty body", "method = \"PUT\"\ndata_type = \"text\"\ndata = 3",
            "PUT /echo\ncontent-type:\n" + agent + "\n" },
        { "text sent unchanged", "method = \"PUT\"\ndata_type = \"text\"\ndata = \"plain body\"",
            "PUT /echo\ncontent-type:\n" + agent + "\nplain body" },
        { "the user's Content-Type is sent once",
            "method = \"POST\"\nheaders = { Content-Type = \"application/vnd.x+json\", X-Count = 10 }\ndata = 1",
            "POST /echo\ncontent-type: application/vnd.x+json\n" + agent + "X-Count: 10\n\n1" },
        { "headers that are not a table are ignored", "headers = \"x\"", "GET /echo\ncontent-type:\n" + agent + "\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = TARN_ASSERT_OK(fetch("url = \"" + url("/echo") + "\"\n" + c.keys));
        EXPECT_EQ(result, Value(c.echo));
    }
    // A URL that already has a query gets the table's entries after `&`. The 19 characters are the
    // 17 of the request line, its line feed and the `c` of `content-type`, which shows where the
    // target ends.
    auto const appended = TARN_ASSERT_OK(fetch("url = \"" + url("/echo?z=1") + "\"\nquery = { a = 1 }"));
    EXPECT_EQ(appended.as_string().substr(0, 19), "GET /echo?z=1&a=1\nc");
}

TEST_F(SchemaHttp, ReadsTheAnswerByItsMediaType)
{
    // The dict expected for Markdown, HTML, `text/json` and PNG; plain text, JSON, tables and
    // octet streams are expected as bare values.
    auto const resource = [](std::string_view type, Value content) {
        return Value(Dict({ { "content", std::move(content) }, { "mime_type", Value(type) } }));
    };
    struct Case {
        std::string_view path;
        std::string keys;
        Value expected;
    };
    // Without a `json_pointer`, an object yields its `data` member, else `result`, else itself.
    // Presence decides, not content: `{"data":null,"result":1}` gives null, not 1. A pointer that
    // finds nothing or lacks its leading slash gives null rather than an error. CSV quotes are
    // removed while TSV quotes stay in the text, and a 404 page is read like a successful answer.
    Case const cases[] = {
        { "/csv", "",
            Value(Dict({ { "columns", Value(List { Value("a"), Value("b") }) },
                { "series",
                    Value(Dict({ { "a", Value(List { Value(1), Value(2) }) },
                        { "b", Value(List { Value("x"), Value("y,z") }) } })) } })) },
        { "/tsv", "",
            Value(Dict({ { "columns", Value(List { Value("a"), Value("b") }) },
                { "series",
                    Value(
                        Dict({ { "a", Value(List { Value("\"q\"") }) }, { "b", Value(List { Value(2.5) }) } })) } })) },
        { "/plain", "", Value("plain text") },
        { "/latin1", "", Value("caf\xC3\xA9") },
        { "/markdown", "", resource("text/markdown", Value("# Sum $x$")) },
        { "/json", "", Value(List { Value(1), Value(2) }) },
        { "/json", "json_pointer = \"/other/k\"", Value("v") },
        { "/json", "json_pointer = \"\"",
            Value(Dict({ { "data", Value(List { Value(1), Value(2) }) },
                { "other", Value(Dict({ { "k", Value("v") } })) }, { "result", Value(3) } })) },
        { "/json", "json_pointer = \"/absent\"", Value() },
        { "/json", "json_pointer = \"other\"", Value() },
        { "/json-result", "", Value(Dict({ { "k", Value(true) } })) },
        { "/json-null-data", "", Value() },
        { "/json-array", "", Value(List { Value(1), Value(2) }) },
        { "/problem", "", Value(Dict({ { "title", Value("x") } })) },
        { "/text-json", "", resource("text/json", Value(R"({"a":1})")) },
        { "/png", "", resource("image/png", Value(value::Bytes(std::string_view("\x89PNG\0", 5)))) },
        { "/octet", "", Value(value::Bytes(std::string_view("raw"))) },
        { "/missing", "", resource("text/html", Value("<p>gone</p>")) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.keys);
        auto const result = TARN_ASSERT_OK(fetch("url = \"" + url(c.path) + "\"\n" + c.keys));
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(SchemaHttp, FailsWithTheMessageOfEachFault)
{
    struct Case {
        std::string source;
        std::string message; // the start of the message
    };
    // The faults arise at several stages: reading `url`, recognising the media type, decoding the
    // body and following redirects.
    Case const cases[] = {
        { "", "invalid `url` field" },
        { "url = 3", "invalid `url` field" },
        { "url = \"" + url("/untyped") + "\"", "unknown content type" },
        { "url = \"" + url("/bad-type") + "\"", "unsupported MIME type `nonsense`" },
        { "url = \"" + url("/json-bad") + "\"", "" },
        { "url = \"" + url("/csv-short") + "\"", "CSV error: record 1 has 1 fields, but the header has 2" },
        { "url = \"" + url("/hops/11") + "\"", "Number of redirects hit maximum amount" },
        { "url = \"" + url("/to-ftp") + "\"", "Unsupported protocol" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const result = fetch(c.source);
        ASSERT_TRUE(result.is_error());
        EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().message();
        EXPECT_FALSE(result.error().message().empty());
    }
    // The allowed side of the redirect limit: ten are followed, while the eleven above fail.
    EXPECT_EQ(TARN_ASSERT_OK(fetch("url = \"" + url("/hops/10") + "\"")), Value("arrived"));
}

TEST_F(SchemaHttp, KeepsCredentialsOnTheirHost)
{
    std::string const keys = "\nheaders = { Authorization = \"Bearer secret\", Cookie = \"id=1\" }";
    auto const same = TARN_ASSERT_OK(fetch("url = \"" + url("/to-same-host") + "\"" + keys));
    // One search can cover both lines because the echo route prints Authorization directly before
    // Cookie.
    EXPECT_NE(same.as_string().find("Authorization: Bearer secret\nCookie: id=1\n"), std::string::npos)
        << same.as_string();
    auto const other = TARN_ASSERT_OK(fetch("url = \"" + url("/to-other-host") + "\"" + keys));
    EXPECT_EQ(other.as_string().find("Authorization"), std::string::npos) << other.as_string();
    EXPECT_EQ(other.as_string().find("Cookie"), std::string::npos) << other.as_string();
    // Proves that the redirect was followed, so the missing headers were dropped on the way and
    // not merely left unechoed.
    EXPECT_TRUE(other.as_string().starts_with("GET /echo\n"));
}

TEST_F(SchemaHttp, LimitsWholeBodiesButNotTables)
{
    auto const text = fetch("url = \"" + url("/big-text") + "\"");
    ASSERT_TRUE(text.is_error());
    EXPECT_EQ(text.error().message(), "the response body exceeds 10485760 bytes");
    // Larger than the refused text, yet accepted because it is read as a table. Subtracting the
    // two header bytes and dividing by ten gives the row count, so a table cut short would fail.
    auto const table = TARN_ASSERT_OK(fetch("url = \"" + url("/big-csv") + "\""));
    EXPECT_EQ(table.as_dict().find("series")->as_dict().find("a")->as_list().size(), (m_big_csv.size() - 2) / 10);
}

TEST_F(SchemaHttp, GivesUpTheRequestWhenTheEvaluationIsCancelled)
{
    cell::EvaluatorRegistry registry;
    schema::register_schema_evaluator(registry);
    cell::EvaluationService service(std::move(registry));
    auto const message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    std::ignore = schema::spawn_schema_evaluation(service, tarn_core::uuid::Uuid(),
        schema::schema_kind_of_source("schema = \"http\"\nurl = \"" + url("/held") + "\""), message);
    {
        // Cancelling only after the request has arrived ensures that a transfer is under way. The
        // scope then gives the mutex back, which TearDown must lock to release the handler; the 30
        // seconds only bound a failing run.
        std::unique_lock held(m_held_mutex);
        ASSERT_TRUE(m_held_condition.wait_for(held, std::chrono::seconds(30), [this] { return m_held_arrived; }));
    }
    service.cancel_cell(message.cell_id);
    // The transfer asks about cancellation at least once a second; the held answer would never come.
    EXPECT_TRUE(service.wait_until_idle(std::chrono::seconds(10)));
    // A cancelled evaluation delivers neither a value nor an error.
    EXPECT_TRUE(service.take_results().empty());
}

} // namespace

/*
 * Runs chat tasks over many records or files and checks the places where they leave a trace: the
 * returned token totals, the requests that reached a local chat service, and the answer files in a
 * temporary folder. Tasks go in as a table through run_file_task or by direct calls to the batch
 * functions. Uploads are recorded instead of carried out, and object links are mostly built from
 * the local service's address. Several tests depend on one rule: an output path that exists is
 * skipped, without request or usage, so a run can be repeated after a partial failure.
 */
#include "schema/batch_chat.hpp"

#include "file/data_file.hpp"
#include "schema/batch_file.hpp"
#include "support/fake_chat_service.hpp"
#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace vela_notebook;
using namespace vela_notebook::schema;
using test_support::read_file;
using test_support::TemporaryFolder;
using value::Dict;
using value::List;
using value::Value;

namespace {

namespace fs = std::filesystem;

// Each answer costs 3 input, 5 output and 8 total tokens, so a run with n such answers must report
// 3n, 5n and 8n.
constexpr std::string_view answer_with_usage = R"({"output":{"choices":[{"message":{"content":"the answer"}}]},)"
                                               R"("usage":{"input_tokens":3,"output_tokens":5,"total_tokens":8}})";

// Takes the pairs by value so that their values can be moved into the Dict instead of being copied
// a second time.
Dict table(std::vector<std::pair<std::string, Value>> entries)
{
    Dict dict;
    for (auto& [key, item] : entries)
        dict.insert(key, std::move(item));
    return dict;
}

Dict tokens(int input, int output, int total)
{
    return table({ { "input_tokens", input }, { "output_tokens", output }, { "total_tokens", total } });
}

// Members are destroyed in reverse order of declaration. The services hold a raw pointer to the
// client, so m_services has to stay below m_client, and the folder at the top outlives everything
// that reads from it.
class BatchChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every access gets the same address and key, so a request reaches the local service
        // whichever entry the task picks.
        for (auto& access : m_services.chat.chat.access)
            access = { m_service.base_url(), "sk-test" };
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        m_services.chat.chat.client = &*m_client;
        // No variable is ever found, which keeps the machine's environment from changing a test's
        // outcome through this lookup.
        m_services.chat.chat.variables = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        m_services.chat.load_file
            = [](std::string_view path) { return file::load_data_file(fs::path(std::string(path))); };
        // Keeps the request and reports success, so a test can compare what would have been
        // uploaded.
        m_services.run_storage = [this](Dict request) -> Result<Value> {
            m_uploads.push_back(std::move(request));
            return Value(true);
        };
        // A link needs a device_id in the request and m_links set; for scans/page.png it is the
        // base URL followed by /objects/scans/page.png. Without a link, recognition stops with an
        // error.
        m_services.object_link = [this](std::string_view path, Dict const& request) -> std::optional<std::string> {
            if (!request.contains("device_id") || !m_links)
                return std::nullopt;
            return m_service.base_url() + "/objects/" + std::string(path);
        };
        // The default answer; a test that needs other content or usage calls answer_json again
        // before it starts its task.
        m_service.answer_json(std::string(answer_with_usage));
    }

    [[nodiscard]] std::string path(fs::path const& relative) const { return (m_folder.path() / relative).string(); }

    // The text of every request's messages.
    [[nodiscard]] std::vector<std::string> sent_bodies() const
    {
        std::vector<std::string> bodies;
        for (auto const& request : m_service.requests())
            bodies.push_back(request.body);
        return bodies;
    }

    TemporaryFolder m_folder;
    fakes::FakeChatService m_service;
    std::optional<tarn_core::http::Client> m_client;
    BatchServices m_services;
    std::vector<Dict> m_uploads;
    // Set to false to make object_link find nothing although the request has a device_id.
    bool m_links { true };
};

TEST_F(BatchChat, IterateWritesOneAnswerPerRecordOnce)
{
    m_folder.write("data.csv", "title,year\nDune,1965\nEmma,1815\n");
    auto const source
        = table({ { "task", "iterate" }, { "input", path("data.csv") }, { "output", path("out/{{ index }}.md") },
            { "prompt", "Summarise {{ title }} ({{ year }})" }, { "auto_merge", true } });

    auto const first = TARN_ASSERT_OK(run_file_task(source, m_services));
    // Two records at 3, 5 and 8 tokens each give 6, 10 and 16.
    auto expected = tokens(6, 10, 16);
    expected.insert("merged_files", 2);
    EXPECT_EQ(first, Value(expected));
    auto const bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_NE(bodies[0].find("Summarise Dune (1965)"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[1].find("Summarise Emma (1815)"), std::string::npos) << bodies[1];
    EXPECT_EQ(read_file(m_folder.path() / "out" / "1.md"), "the answer");
    EXPECT_EQ(read_file(m_folder.path() / "out" / "2.md"), "the answer");
    EXPECT_EQ(read_file(m_folder.path() / "out" / "AUTO_MERGE.md"), "the answer\n---\nthe answer");

    // Everything is written already: no request, no usage.
    auto const again = TARN_ASSERT_OK(run_file_task(source, m_services));
    // Usage counts only this run's requests, hence the zeros. The merge runs again and still
    // reports 2, because the AUTO_MERGE.md of the first run is not an input.
    expected = tokens(0, 0, 0);
    expected.insert("merged_files", 2);
    EXPECT_EQ(again, Value(expected));
    EXPECT_EQ(m_service.requests().size(), 2U);
}

TEST_F(BatchChat, ReadRecordsByExactExtension)
{
    struct Case {
        std::string_view name;
        std::string_view content;
        // Empty means that the read must fail with the text in message.
        std::optional<List> records;
        std::string message;
    };
    Case const cases[] = {
        { "data.CSV", "a\n1\n", std::nullopt, "unsupported file extension `CSV`" },
        { "data", "a\n1\n", std::nullopt, "unknown file extension for `" + path("data") + "`" },
        { "data.csv", "a,b\n\"x,\"\"y\",true\n", List { table({ { "a", "x,\"y" }, { "b", true } }) }, "" },
        { "data.tsv", "a\tb\n\"x\"\t2.5\n", List { table({ { "a", "\"x\"" }, { "b", 2.5 } }) }, "" },
        { "short.csv", "a,b\n1\n", std::nullopt, "CSV error: record 2 has 1 fields, but the header has 2" },
        { "data.json", " [{\"a\": [1]}, {}] \n", List { table({ { "a", List { 1 } } }), Dict() }, "" },
        { "scalar.json", "[1]", std::nullopt, "expected a JSON array of objects" },
        { "data.ndjson", "{\"a\":1}\r\n{\"a\":null}\n", List { table({ { "a", 1 } }), table({ { "a", nullptr } }) },
            "" },
        { "list.jsonl", "{}\n[]\n", std::nullopt, "expected a JSON object on line 2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = read_records(m_folder.write(c.name, c.content));
        if (!c.records) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().message(), c.message);
            continue;
        }
        ASSERT_FALSE(result.is_error()) << result.error().message();
        List records;
        for (auto const& record : result.value())
            records.emplace_back(record);
        EXPECT_EQ(Value(records), Value(*c.records));
    }
}

// The first line is a valid record and the second is blank, which is invalid JSON here. Since the
// whole input is parsed first, record 1 causes neither a request nor a file.
TEST_F(BatchChat, IterateReadsEveryRecordBeforeAsking)
{
    m_folder.write("data.jsonl", "{\"title\":\"A\"}\n\n");
    auto const result
        = batch_iterate_records("{{ title }}", path("data.jsonl"), path("out/{{ index }}.md"), m_services);
    ASSERT_TRUE(result.is_error());
    EXPECT_NE(result.error().message().find("invalid JSON"), std::string_view::npos) << result.error().message();
    EXPECT_TRUE(m_service.requests().empty());
    EXPECT_FALSE(fs::exists(m_folder.path() / "out" / "1.md"));

    auto const on_folder = batch_iterate_records("p", path("out"), path("out/{{ index }}.md"), m_services);
    ASSERT_TRUE(on_folder.is_error());
    EXPECT_EQ(on_folder.error().message(), "input should be a file");
}

TEST_F(BatchChat, IterateKeepsRenderedPathsInsideTheOutputFolder)
{
    struct Case {
        std::string_view name;
        std::string output;
        std::string field;
        std::string escaped;
    };
    // For example ../../evil in out/{{ name }}.md renders as out/../../evil.md, which lies above
    // the test's folder. A template that is only {{ name }} is refused as well, whether the record
    // gives an absolute or a climbing path. The message shows the path with its .. steps
    // unresolved.
    Case const cases[] = {
        { "parent steps", path("out/{{ name }}.md"), "../../evil", path("out/../../evil.md") },
        { "whole path from the record", "{{ name }}", path("evil.md"), path("evil.md") },
        { "relative climb", "{{ name }}", "../evil.md", "../evil.md" },
        { "into a sibling", path("out/{{ name }}"), "../outside/x.md", path("out/../outside/x.md") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder.write("data.jsonl", "{\"name\":\"" + c.field + "\"}\n");
        auto const result = batch_iterate_records("p", path("data.jsonl"), c.output, m_services);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "output path escapes the output folder: " + c.escaped);
    }
    // The path check comes before the request and before the target folder is made.
    EXPECT_TRUE(m_service.requests().empty());
    EXPECT_FALSE(fs::exists(m_folder.path() / "outside"));
}

TEST_F(BatchChat, IterateMakesTheRenderedFolders)
{
    m_folder.write("data.jsonl", "{\"lang\":\"en\"}\n{\"lang\":\"fr\"}\n{\"lang\":\"de\"}\n");
    m_folder.folder("out/de/3.md");
    auto const stats = TARN_ASSERT_OK(
        batch_iterate_records("in {{ lang }}", path("data.jsonl"), path("out/{{ lang }}/{{ index }}.md"), m_services));
    // Only two of the three records are asked about, at 8 tokens each.
    EXPECT_EQ(stats.total_tokens, 16U);
    EXPECT_EQ(read_file(m_folder.path() / "out" / "en" / "1.md"), "the answer");
    EXPECT_EQ(read_file(m_folder.path() / "out" / "fr" / "2.md"), "the answer");
    // Only the rendered folders may appear, not one named after the template.
    EXPECT_FALSE(fs::exists(m_folder.path() / "out" / "{{ lang }}"));
    // The third record's path is an existing folder: skipped like a written file.
    EXPECT_EQ(m_service.requests().size(), 2U);
}

// The answer is stored before its usage is read, so it is not lost when the usage is missing. The
// second run finds 1.md, sends nothing and therefore succeeds with zeros.
TEST_F(BatchChat, AnswerWithoutUsageFailsAfterItIsWritten)
{
    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":"kept"}}]}})");
    m_folder.write("data.csv", "title\nDune\n");
    auto const source = table({ { "task", "iterate" }, { "input", path("data.csv") },
        { "output", path("out/{{ index }}.md") }, { "prompt", "p" } });
    auto const failed = run_file_task(source, m_services);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "invalid number of input tokens");
    EXPECT_EQ(read_file(m_folder.path() / "out" / "1.md"), "kept");

    EXPECT_EQ(TARN_ASSERT_OK(run_file_task(source, m_services)), Value(tokens(0, 0, 0)));
    EXPECT_EQ(m_service.requests().size(), 1U);
}

TEST_F(BatchChat, TranslateAttachesEachFileButMergeLeftovers)
{
    m_folder.write("in/a.txt", "Bonjour");
    m_folder.write("in/AUTO_MERGE.md", "old merge");
    auto const result = TARN_ASSERT_OK(
        run_file_task(table({ { "task", "translate" }, { "input", path("in") }, { "output", path("out") },
                          { "prompt", "Translate" }, { "auto_merge", true }, { "file_name_pattern", "^a" } }),
            m_services));
    auto expected = tokens(3, 5, 8);
    expected.insert("merged_files", 0); // a.txt is no Markdown file
    EXPECT_EQ(result, Value(expected));
    // One request for two input files shows that AUTO_MERGE.md was left out. It has to be fetched
    // here, before the single-file task adds a second request.
    auto const request = m_service.only_request();
    EXPECT_NE(request.body.find("Bonjour"), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("Translate"), std::string::npos) << request.body;
    EXPECT_EQ(read_file(m_folder.path() / "out" / "a.txt"), "the answer");
    EXPECT_FALSE(fs::exists(m_folder.path() / "out" / "AUTO_MERGE.md.md"));

    // The single-file form merges the folder its output lies in.
    m_folder.write("one.txt", "Hola");
    auto const single = TARN_ASSERT_OK(
        run_file_task(table({ { "task", "translate" }, { "input", path("one.txt") },
                          { "output", path("single/one.md") }, { "prompt", "Translate" }, { "auto_merge", true } }),
            m_services));
    EXPECT_EQ(*single.as_dict().find("merged_files"), Value(1));
    EXPECT_EQ(read_file(m_folder.path() / "single" / "AUTO_MERGE.md"), "the answer");

    // The out folder exists since the first task, so the single-file form has to refuse it as its
    // output.
    auto const into_folder = batch_translate_file(path("one.txt"), path("out"), "p", m_services);
    ASSERT_TRUE(into_folder.is_error());
    EXPECT_EQ(into_folder.error().message(), "output should be a file");
}

TEST_F(BatchChat, RecognizeUploadsThenAsksAboutTheObject)
{
    // The content comes as a list of text parts here and the usage has no total, so the expected 3
    // is the sum of 1 and 2.
    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":[{"text":"a scan"}]}}]},)"
                          R"("usage":{"input_tokens":1,"output_tokens":2}})");
    m_folder.write("in/page.png", "png bytes");
    auto const result = TARN_ASSERT_OK(
        run_file_task(table({ { "task", "recognize" }, { "input", path("in") }, { "output", path("out") },
                          { "prompt", "Read it" }, { "remote_dir", "scans" }, { "device_id", "dev-1" } }),
            m_services));
    EXPECT_EQ(result, Value(tokens(1, 2, 3)));
    ASSERT_EQ(m_uploads.size(), 1U);
    // The storage request keeps the store's settings and gains operation and local_path; the
    // task's prompt, input and output are not passed on.
    EXPECT_EQ(m_uploads[0],
        table({ { "device_id", "dev-1" }, { "remote_dir", "scans" }, { "operation", "upload" },
            { "local_path", path("in/page.png") } }));
    auto const request = m_service.only_request();
    EXPECT_NE(request.body.find(m_service.base_url() + "/objects/scans/page.png"), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("Read it"), std::string::npos) << request.body;
    EXPECT_EQ(read_file(m_folder.path() / "out" / "page.md"), "a scan");
}

TEST_F(BatchChat, RecognizeSendsAPresignedLinkWhereTheStoreSignsOne)
{
    // The program's own link: signed offline, so the loopback endpoint is never called for it.
    m_services.object_link = default_batch_services().object_link;
    // Both variants differ only in the secret, so it alone decides between the signed and the
    // public form.
    auto const s3_request = [&](bool with_secret) {
        auto request = table({ { "scheme", "s3" }, { "bucket", "scans" }, { "root", "team" },
            { "endpoint", m_service.base_url() }, { "access_key_id", "AKID" } });
        if (with_secret)
            request.insert("secret_access_key", "secret");
        return request;
    };
    auto const public_url = "http://scans." + m_service.base_url().substr(7) + "/team/in/page%201.png";
    // The signed form keeps the bucket in the path. Only the start of the query is compared, since
    // the date and signature change with the time of signing.
    auto const signed_url = m_service.base_url() + "/scans/team/in/page%201.png?X-Amz-Algorithm=AWS4-HMAC-SHA256";

    struct Case {
        char const* name;
        bool with_secret;
        std::string present;
        std::string absent;
    };
    Case const cases[] {
        { "credentials: a 15-minute presigned URL", true, signed_url, public_url },
        { "no secret: the public URL", false, public_url, "X-Amz-Signature" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const link = m_services.object_link("in/page 1.png", s3_request(c.with_secret));
        ASSERT_TRUE(link.has_value());
        EXPECT_TRUE(link->starts_with(c.present)) << *link;
        EXPECT_EQ(link->find(c.absent), std::string::npos) << *link;
        if (c.with_secret) {
            // 900 seconds are 15 minutes; the ampersands on both sides keep a longer number such
            // as 9000 from matching.
            EXPECT_NE(link->find("&X-Amz-Expires=900&"), std::string::npos) << *link;
            EXPECT_NE(link->find("&X-Amz-Signature="), std::string::npos) << *link;
        }
    }
    EXPECT_EQ(
        m_services.object_link("in/page.png", table({ { "scheme", "fs" }, { "root", path("store") } })), std::nullopt);

    m_service.answer_json(R"({"output":{"choices":[{"message":{"content":[{"text":"a scan"}]}}]},)"
                          R"("usage":{"input_tokens":1,"output_tokens":2}})");
    m_folder.write("in/page 1.png", "png bytes");
    // The upload still goes to the fixture's recording service; only the link comes from the
    // program's own code.
    TARN_ASSERT_OK(batch_recognize_file(
        s3_request(true), "in", path("in/page 1.png"), path("out/page.md"), "Read it", m_services));
    auto const request = m_service.only_request();
    EXPECT_NE(request.body.find(signed_url), std::string::npos) << request.body;
    EXPECT_EQ(request.body.find(public_url), std::string::npos) << request.body;
}

// Both refusals come before any storage call: two images whose names differ only in the extension
// would need the same scan.md, and a missing link is noticed before the upload.
TEST_F(BatchChat, RecognizeRefusesBeforeUploading)
{
    m_folder.write("in/scan.jpg", "jpg");
    m_folder.write("in/scan.png", "png");
    auto const colliding
        = batch_recognize_folder(table({ { "device_id", "d" } }), "scans", path("in"), path("out"), "p", m_services);
    ASSERT_TRUE(colliding.is_error());
    EXPECT_EQ(colliding.error().message(), "`scan.jpg` and `scan.png` both give the output file `scan.md`");

    m_links = false;
    auto const no_link = batch_recognize_file(
        table({ { "device_id", "d" } }), "scans", path("in/scan.jpg"), path("out/scan.md"), "p", m_services);
    ASSERT_TRUE(no_link.is_error());
    EXPECT_EQ(no_link.error().message(), "invalid file name");

    EXPECT_TRUE(m_uploads.empty());
    EXPECT_TRUE(m_service.requests().empty());
}

} // namespace

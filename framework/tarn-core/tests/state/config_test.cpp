#include "tarn_core/state/config.hpp"

#include "support/variables.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using tarn_core::state::ConfigTable;
using tarn_core::testing::fixed_variables;
using tarn_core::trace::CaptureSink;
using tarn_core::trace::Level;

namespace {

class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path()
            / (std::string("tarn-config-") + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path write(std::string const& name, std::string_view content)
    {
        auto const path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path m_dir;
};

std::vector<std::string> messages(CaptureSink const& capture, std::string_view target, Level level)
{
    std::vector<std::string> found;
    for (auto const& event : capture.events_of(target)) {
        if (event.level == level)
            found.push_back(event.field("message").value_or(""));
    }
    return found;
}

} // namespace

TEST(ConfigOverride, NamesTheVariableAfterSectionAndConstantCaseKey)
{
    struct Case {
        std::string_view key;
        std::string_view constant;
    };
    Case const cases[] = {
        { "request-timeout", "REQUEST_TIMEOUT" },
        { "maxConnections", "MAX_CONNECTIONS" },
        { "pool2size", "POOL_2_SIZE" },
        { "HTTPServer", "HTTP_SERVER" },
        { "default_locale", "DEFAULT_LOCALE" },
        { "a--b  c", "A_B_C" },
        { "_leading", "LEADING" },
        { "v2", "V_2" },
        { "ABc", "A_BC" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(tarn_core::state::constant_case(c.key), c.constant);
    }
    EXPECT_EQ(
        tarn_core::state::override_variable_name("http-client", "request-timeout"), "TARN_HTTP-CLIENT_REQUEST_TIMEOUT");
    EXPECT_EQ(tarn_core::state::override_variable_name("i18n", "default-locale"), "TARN_I18N_DEFAULT_LOCALE");
}

TEST(ConfigOverride, ParsesTheTextByTheKindOfTheValue)
{
    auto const document = toml::parse(R"(
        text = "old"
        integer = 10
        float = 1.5
        boolean = false
        date = 2024-01-02
        time = 03:04:05
        date_time = 2024-01-02T03:04:05Z
        array = [1]
        table = { a = 1 }
    )");
    struct Case {
        std::string_view key;
        std::string_view text;
        std::string_view expected; // the value's TOML text after the override; empty when the override fails
    };
    Case const cases[] = {
        { "text", "new value", "'new value'" },
        { "text", "", "''" },
        { "integer", "20", "20" },
        { "integer", "+7", "7" },
        { "integer", "-9223372036854775808", "-9223372036854775808" },
        { "integer", "9223372036854775808", "" },
        { "integer", "twenty", "" },
        { "integer", " 1", "" },
        { "integer", "0x10", "" },
        { "integer", "", "" },
        { "integer", "1.0", "" },
        { "float", "2.25", "2.25" },
        { "float", "-1e3", "-1000.0" },
        { "float", "3", "3.0" },
        { "float", ".5", "" },
        { "float", "inf", "" },
        { "float", "1e999", "" },
        { "boolean", "true", "true" },
        { "boolean", "TRUE", "" },
        { "boolean", "1", "" },
        { "date", "2025-03-01", "2025-03-01" },
        { "date", "2025-03-01T00:00:00", "" },
        { "time", "23:59:58", "23:59:58" },
        { "date_time", "1979-05-27T07:32:00-07:00", "1979-05-27T07:32:00-07:00" },
        { "date_time", "1979-05-27 07:32:00Z\nother = 1", "" },
        { "date_time", "yesterday", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + std::string(c.text));
        auto copy = document;
        auto* value = copy.get(c.key);
        ASSERT_NE(value, nullptr);
        auto const type = value->type();
        auto const applied = tarn_core::state::apply_override(*value, c.text);
        EXPECT_EQ(applied.is_error(), c.expected.empty());
        EXPECT_EQ(value->type(), type);
        std::ostringstream written;
        written << toml::node_view(*value);
        if (c.expected.empty()) {
            std::ostringstream original;
            original << toml::node_view(*document.get(c.key));
            EXPECT_EQ(written.str(), original.str());
        } else {
            EXPECT_EQ(written.str(), c.expected);
        }
    }

    for (auto const* key : { "array", "table" }) {
        auto copy = document;
        auto const applied = tarn_core::state::apply_override(*copy.get(key), "[2]");
        ASSERT_TRUE(applied.is_error());
        EXPECT_EQ(applied.error().message(), "cannot parse non-primitive value: [2]");
    }
}

TEST(ConfigOverride, ReplacesOnlyPrimitiveValuesOfSectionsAndLogsBadTexts)
{
    auto document = toml::parse(R"(
        name = "notebook"
        [database]
        max-rows = 10
        url = "sqlite://a.db"
        tags = ["a"]
        [http-client]
        request-timeout = "30s"
        [[sqlite]]
        path = "one.db"
    )");
    CaptureSink capture;
    tarn_core::state::apply_env_overrides(document,
        fixed_variables({
            { "TARN_DATABASE_MAX_ROWS", "twenty" },
            { "TARN_DATABASE_URL", "sqlite://b.db" },
            { "TARN_DATABASE_TAGS", "b" },
            { "TARN_DATABASE_MISSING", "1" },
            { "TARN_HTTP-CLIENT_REQUEST_TIMEOUT", "5s" },
            { "TARN_NAME", "other" },
            { "TARN__NAME", "other" },
            { "TARN_SQLITE_PATH", "two.db" },
        }));
    EXPECT_EQ(document["database"]["max-rows"].value<std::int64_t>(), 10);
    EXPECT_EQ(document["database"]["url"].value<std::string>(), "sqlite://b.db");
    EXPECT_EQ(document["http-client"]["request-timeout"].value<std::string>(), "5s");
    EXPECT_EQ(document["name"].value<std::string>(), "notebook");
    EXPECT_EQ(document["sqlite"][0]["path"].value<std::string>(), "one.db");
    EXPECT_FALSE(document["database"]["missing"]);

    auto const errors = messages(capture, "tarn_core::state", Level::Error);
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_TRUE(errors[0].starts_with("invalid environment variable `TARN_DATABASE_MAX_ROWS`: ")) << errors[0];
    EXPECT_EQ(errors[1], "invalid environment variable `TARN_DATABASE_TAGS`: cannot parse non-primitive value: b");

    tarn_core::state::apply_env_overrides(document, fixed_variables({ { "TARN_DATABASE_MAX_ROWS", "20" } }));
    EXPECT_EQ(document["database"]["max-rows"].value<std::int64_t>(), 20);
}

TEST_F(ConfigFiles, ReadsTomlAndJsonByExtension)
{
    CaptureSink capture;
    auto const toml_path = write("config.dev.toml", "name = \"notebook\"\n[dirs]\ndata = \"data\"\n");
    auto const toml_table = TARN_ASSERT_OK(tarn_core::state::read_config_file(toml_path, "dev"));
    EXPECT_EQ(toml_table["name"].value<std::string>(), "notebook");
    EXPECT_EQ(toml_table["dirs"]["data"].value<std::string>(), "data");

    auto const json_path = write("config.dev.json",
        R"({"name":"notebook","count":3,"ratio":0.5,"huge":18446744073709551616,"on":true,"skip":null,)"
        R"("list":[1,null,"x"],"nested":{"deep":{"k":"v"}}})");
    auto const json_table = TARN_ASSERT_OK(tarn_core::state::read_config_file(json_path, "dev"));
    EXPECT_EQ(json_table["count"].value<std::int64_t>(), 3);
    EXPECT_TRUE(json_table["ratio"].is_floating_point());
    EXPECT_TRUE(json_table["huge"].is_floating_point());
    EXPECT_EQ(json_table["on"].value<bool>(), true);
    EXPECT_FALSE(json_table["skip"]);
    EXPECT_EQ(json_table["list"].as_array()->size(), 2U);
    EXPECT_EQ(json_table["nested"]["deep"]["k"].value<std::string>(), "v");

    auto const loads = messages(capture, "tarn_core::state::config", Level::Info);
    ASSERT_EQ(loads.size(), 2U);
    EXPECT_EQ(loads[0], "load the config `config.dev.toml`");
    EXPECT_EQ(capture.events_of("tarn_core::state::config")[0].field("env"), "dev");
}

TEST_F(ConfigFiles, ReportsReadAndParseFailures)
{
    struct Case {
        char const* file;
        std::string_view content;
        std::string_view message_part;
    };
    Case const cases[] = {
        { "bad.toml", "name = \n", "line 1" },
        { "bad.yaml", "name: notebook\n", "TOML parse error" },
        { "array.json", "[1, 2]", "the config document is not a JSON object" },
        { "broken.json", "{\"a\":", "invalid JSON" },
        { "latin1.toml", "name = \"caf\xe9\"\n", "stream did not contain valid UTF-8" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto const read = tarn_core::state::read_config_file(write(c.file, c.content), "prod");
        ASSERT_TRUE(read.is_error());
        EXPECT_NE(read.error().message().find(c.message_part), std::string_view::npos) << read.error().message();
    }
    auto const missing = tarn_core::state::read_config_file(m_dir / "none.toml", "prod");
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message().find("No such file"), std::string_view::npos) << missing.error().message();
}

TEST_F(ConfigFiles, ParsesAndReportsWithoutTheSharedTomlAndFormatLibraries)
{
    // The parser and the formatter are built into the program: neither shared library is mapped at any start.
    auto const read
        = TARN_ASSERT_OK(tarn_core::state::read_config_file(write("good.toml", "[dirs]\ndata = \"d\"\n"), "dev"));
    EXPECT_EQ(read["dirs"]["data"].value<std::string>(), "d");
    auto const failed = tarn_core::state::read_config_file(write("bad.toml", "name = \n"), "dev");
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().message().find("TOML parse error at line 1, column"), std::string_view::npos)
        << failed.error().message();
    for (char const* library : { "libtomlplusplus.so.3", "libfmt.so.9" })
        EXPECT_FALSE(test_support::library_loaded(library)) << library;
}

TEST_F(ConfigFiles, LoadsTheFileOfTheEnvironmentAndFormat)
{
    write("config.prod.toml", "which = \"prod\"\n");
    write("config.staging.toml", "which = \"staging\"\n");
    write("config..toml", "which = \"empty\"\n");
    write("config.prod.json", "{\"which\":\"json\"}");
    write("config.prod.yaml", "which = \"yaml read as toml\"\n");
    struct Case {
        std::string_view env;
        std::map<std::string, std::string, std::less<>> variables;
        std::string_view which;
    };
    Case const cases[] = {
        { "prod", {}, "prod" },
        { "staging", {}, "staging" },
        { "", {}, "empty" },
        { "prod", { { "TARN_APP_CONFIG_FORMAT", "JSON" } }, "json" },
        { "prod", { { "TARN_APP_CONFIG_FORMAT", "yaml" } }, "yaml read as toml" },
        { "prod", { { "TARN_APP_CONFIG_URL", "" } }, "prod" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string("env `") + std::string(c.env) + "`");
        auto const table = tarn_core::state::load_config_document(c.env, fixed_variables(c.variables), m_dir);
        EXPECT_EQ(table["which"].value<std::string>(), c.which);
    }
}

TEST_F(ConfigFiles, LogsAMissingDirectoryOrFileAndGivesAnEmptyTable)
{
    CaptureSink capture;
    auto const missing_dir = m_dir / "absent";
    EXPECT_TRUE(tarn_core::state::load_config_document("dev", fixed_variables({}), missing_dir).empty());
    EXPECT_EQ(messages(capture, "tarn_core::state", Level::Warn),
        std::vector<std::string> { "no config file found in `" + missing_dir.string() + "`" });

    capture.clear();
    EXPECT_TRUE(tarn_core::state::load_config_document("dev", fixed_variables({}), m_dir).empty());
    auto const errors = messages(capture, "tarn_core::state", Level::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_TRUE(errors[0].starts_with("fail to read the config file `" + (m_dir / "config.dev.toml").string() + "`: "))
        << errors[0];
}

namespace {

class ConfigServer : public ConfigFiles {
protected:
    void SetUp() override
    {
        ConfigFiles::SetUp();
        auto& server = m_server.server();
        server.Get("/json", [](httplib::Request const&, httplib::Response& response) {
            response.set_content(
                R"({"name":"fetched","http-client":{"pool-max-idle-per-host":2}})", "application/json; charset=utf-8");
        });
        server.Get("/json-as-text", [](httplib::Request const&, httplib::Response& response) {
            response.set_content(R"({"name":"fetched"})", "text/plain");
        });
        server.Get("/toml", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("name = \"fetched\"\n[database]\nmax-rows = 10\n", "text/plain");
        });
        server.Get("/broken", [](httplib::Request const&, httplib::Response& response) {
            response.status = 500;
            response.set_content("name = \"error page\"\n", "text/plain");
        });
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override
    {
        m_server.stop();
        ConfigFiles::TearDown();
    }

    test_support::LoopbackServer m_server { test_support::KeepAlive::Yes };
};

} // namespace

TEST_F(ConfigServer, ReadsTheFetchedBodyByItsContentType)
{
    CaptureSink capture;
    auto const json = TARN_ASSERT_OK(tarn_core::state::fetch_config_url(m_server.url("/json"), "dev"));
    EXPECT_EQ(json["name"].value<std::string>(), "fetched");
    EXPECT_EQ(json["http-client"]["pool-max-idle-per-host"].value<std::int64_t>(), 2);
    EXPECT_EQ(messages(capture, "tarn_core::state::config", Level::Info),
        std::vector<std::string> { "fetch the config `" + m_server.url("/json") + "`" });

    auto const toml_table = TARN_ASSERT_OK(tarn_core::state::fetch_config_url(m_server.url("/toml"), "dev"));
    EXPECT_EQ(toml_table["database"]["max-rows"].value<std::int64_t>(), 10);

    auto const as_text = tarn_core::state::fetch_config_url(m_server.url("/json-as-text"), "dev");
    ASSERT_TRUE(as_text.is_error());
    EXPECT_NE(as_text.error().message().find("TOML parse error"), std::string_view::npos);
}

TEST_F(ConfigServer, FailsOnErrorStatusesRefusedPortsAndUnsafeUrls)
{
    // A port that was just free: bound and released by a second server.
    int refused_port = 0;
    {
        test_support::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        refused_port = closed.port();
    }
    struct Case {
        std::string url;
        std::string_view message_part;
    };
    Case const cases[] = {
        { m_server.url("/broken"), "the config server answered with the status 500" },
        { m_server.url("/missing"), "the config server answered with the status 404" },
        { "http://127.0.0.1:" + std::to_string(refused_port) + "/", "onnect" },
        { "http://config.example/config.toml", "the config url must use https, or http to a loopback host" },
        { "ftp://127.0.0.1/config.toml", "the config url must use https, or http to a loopback host" },
        { "not a url", "invalid URL" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto const fetched = tarn_core::state::fetch_config_url(c.url, "dev");
        ASSERT_TRUE(fetched.is_error());
        EXPECT_NE(fetched.error().message().find(c.message_part), std::string_view::npos) << fetched.error().message();
    }
}

TEST_F(ConfigServer, LoadingFromAFailingUrlIgnoresTheFileAndHidesCredentials)
{
    write("config.dev.toml", "name = \"from file\"\n");
    CaptureSink capture;
    auto const url = "http://user:secret@127.0.0.1:" + std::to_string(m_server.port()) + "/broken?token=abc&x=1";
    auto const table
        = tarn_core::state::load_config_document("dev", fixed_variables({ { "TARN_APP_CONFIG_URL", url } }), m_dir);
    EXPECT_TRUE(table.empty());
    auto const errors = messages(capture, "tarn_core::state", Level::Error);
    ASSERT_EQ(errors.size(), 1U);
    auto const logged_url = "http://127.0.0.1:" + std::to_string(m_server.port()) + "/broken?token=...&x=...";
    EXPECT_EQ(
        errors[0], "fail to fetch the config url `" + logged_url + "`: the config server answered with the status 500");

    auto const fetched = tarn_core::state::load_config_document("dev",
        fixed_variables({ { "TARN_APP_CONFIG_URL", m_server.url("/toml") }, { "TARN_DATABASE_MAX_ROWS", "20" } }),
        m_dir);
    EXPECT_EQ(fetched["name"].value<std::string>(), "fetched");
    EXPECT_EQ(fetched["database"]["max-rows"].value<std::int64_t>(), 20);
}

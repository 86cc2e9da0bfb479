// libcurl's AWS Signature Version 4 against s3rver, as the object-store layer talks to S3-compatible services:
// path-style URLs, requests signed for "aws:amz:us-east-1:s3", a bucket created, an object written and read back.

#include "curl_response.hpp"
#include "project_paths.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <string_view>

extern char** environ;

using test_support::TemporaryFolder;

namespace {

constexpr char const* fixture_script = PROJECT_SOURCE_ROOT "/tests/dependencies/s3rver_fixture.js";

std::string digest_hex(EVP_MD const* algorithm, std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, algorithm, nullptr))
        return "<digest failed>";
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0F]);
    }
    return hex;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The server runs as a child process: node with the fixture script, its standard input a pipe whose closing tells it
// to exit, its standard output a pipe on which it announces its port.
class S3rverObjectStore : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.path().empty());
        int stdin_pipe[2];
        int stdout_pipe[2];
        ASSERT_EQ(pipe2(stdin_pipe, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(stdout_pipe, O_CLOEXEC), 0);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], STDOUT_FILENO);
        std::string node = NODE_EXECUTABLE_PATH;
        std::string script = fixture_script;
        std::string directory = m_folder.path().string();
        std::string modules = PROJECT_NPM_MODULES_DIR;
        char* argv[] = { node.data(), script.data(), directory.data(), modules.data(), nullptr };
        int rc = posix_spawn(&m_child, node.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(stdin_pipe[0]);
        close(stdout_pipe[1]);
        m_child_stdin = stdin_pipe[1];
        m_child_stdout = stdout_pipe[0];
        ASSERT_EQ(rc, 0) << "cannot start " << node;

        auto line = read_line(30'000);
        ASSERT_FALSE(line.empty()) << "s3rver announced no port";
        m_port = std::stoi(line);
        ASSERT_GT(m_port, 0);
    }

    void TearDown() override
    {
        if (m_child_stdin >= 0)
            close(m_child_stdin);
        if (m_child_stdout >= 0)
            close(m_child_stdout);
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            int status = 0;
            while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) { }
        }
    }

    // One line from the child's output without its line end; empty on end of output, an error or the deadline.
    std::string read_line(int timeout_ms)
    {
        std::string line;
        char c = 0;
        pollfd descriptor { m_child_stdout, POLLIN, 0 };
        while (poll(&descriptor, 1, timeout_ms) == 1 && read(m_child_stdout, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return {};
    }

    Response request(char const* method, std::string const& path, std::string const& body = {},
        char const* content_type = nullptr, char const* access_key = "S3RVER")
    {
        Response response;
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl)
            return response;
        std::string const url = "http://127.0.0.1:" + std::to_string(m_port) + path;
        std::string const credentials = std::string(access_key) + ":S3RVER";
        // S3 wants the payload's SHA-256 in a header, and this libcurl does not add it; its value is also what the
        // signature covers as the payload hash.
        std::unique_ptr<curl_slist, HeaderListDeleter> headers(
            curl_slist_append(nullptr, ("x-amz-content-sha256: " + digest_hex(EVP_sha256(), body)).c_str()));
        if (content_type)
            curl_slist_append(headers.get(), (std::string("Content-Type: ") + content_type).c_str());
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
        if (std::string_view(method) == "PUT") {
            // Fields rather than an upload callback, so that curl hashes the payload into the signature.
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_AWS_SIGV4, "aws:amz:us-east-1:s3");
        curl_easy_setopt(curl.get(), CURLOPT_USERPWD, credentials.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, record_header);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &response);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
        CURLcode rc = curl_easy_perform(curl.get());
        if (rc != CURLE_OK) {
            response.body = curl_easy_strerror(rc);
            return response;
        }
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
        return response;
    }

    TemporaryFolder m_folder;
    pid_t m_child { -1 };
    int m_child_stdin { -1 };
    int m_child_stdout { -1 };
    int m_port { 0 };
};

TEST_F(S3rverObjectStore, PutsAndGetsAnObjectWithSignedRequests)
{
    auto bucket = request("PUT", "/notebooks");
    ASSERT_EQ(bucket.status, 200) << bucket.body;

    std::string const content = "{\"cells\": [\"\xC3\xA9t\xC3\xA9\"]}\n";
    auto put = request("PUT", "/notebooks/2024/report.json", content, "application/json");
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.headers["etag"], "\"" + digest_hex(EVP_md5(), content) + "\"");

    auto get = request("GET", "/notebooks/2024/report.json");
    ASSERT_EQ(get.status, 200) << get.body;
    EXPECT_EQ(get.body, content);
    EXPECT_EQ(get.headers["content-type"], "application/json");
    EXPECT_EQ(get.headers["etag"], put.headers["etag"]);
}

// s3rver reads the access key from the signed Authorization header but does not verify version 4 signatures; the
// signature itself is checked against a published example in curl_test.cpp.
TEST_F(S3rverObjectStore, RejectsAnUnknownAccessKeyAndAMissingObject)
{
    ASSERT_EQ(request("PUT", "/notebooks").status, 200);

    auto stranger = request("PUT", "/notebooks/a.txt", "text", "text/plain", "STRANGER");
    EXPECT_EQ(stranger.status, 403);
    EXPECT_NE(stranger.body.find("<Code>InvalidAccessKeyId</Code>"), std::string::npos) << stranger.body;

    auto missing = request("GET", "/notebooks/a.txt");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("<Code>NoSuchKey</Code>"), std::string::npos) << missing.body;
}

} // namespace

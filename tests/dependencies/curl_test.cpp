// libcurl as the HTTP client uses it: a GET against a loopback server, with the status, a response header and the
// body collected through callbacks.

#include <cctype>
#include <chrono>
#include <cstddef>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class CurlAgainstLoopbackServer : public testing::Test {
protected:
    void SetUp() override
    {
        m_server.Get("/greeting", [](httplib::Request const& request, httplib::Response& response) {
            response.set_header("X-Echo", request.get_header_value("X-Request-Tag"));
            response.set_content("hello, " + request.get_param_value("name"), "text/plain; charset=utf-8");
        });
        m_server.Get("/test.txt", [this](httplib::Request const& request, httplib::Response& response) {
            m_authorization = request.get_header_value("Authorization");
            response.set_content("0123456789", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only takes effect once the accept loop runs, so TearDown must not come before it.
        auto const deadline = std::chrono::steady_clock::now() + 10s;
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(m_server.is_running());
    }

    void TearDown() override
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string url(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    std::string m_authorization; // written by the server thread, read after the request completed
};

struct Response {
    std::string body;
    std::map<std::string, std::string> headers;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<Response*>(user)->body.append(data, size * count);
    return size * count;
}

// libcurl hands each header line with its CRLF; names are folded to lower case as HTTP treats them.
std::size_t record_header(char* data, std::size_t size, std::size_t count, void* user)
{
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value_start = line.find_first_not_of(' ', colon + 1);
        auto value_end = line.find_last_not_of("\r\n");
        static_cast<Response*>(user)->headers[name]
            = value_start <= value_end ? line.substr(value_start, value_end - value_start + 1) : "";
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

TEST_F(CurlAgainstLoopbackServer, GetsStatusHeaderAndBody)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    ASSERT_TRUE(curl);
    std::unique_ptr<curl_slist, HeaderListDeleter> request_headers(curl_slist_append(nullptr, "X-Request-Tag: tag-42"));
    Response response;
    std::string const target = url("/greeting?name=vela");
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, request_headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, record_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);

    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(response.headers["x-echo"], "tag-42");
    EXPECT_EQ(response.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(response.body, "hello, vela");
}

TEST_F(CurlAgainstLoopbackServer, ReportsNotFoundAsAStatusAndFailsWithFailOnError)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    ASSERT_TRUE(curl);
    Response response;
    std::string const target = url("/missing");
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);

    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 404);

    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_HTTP_RETURNED_ERROR);
}

// The "GET Object" example of the AWS Signature Version 4 documentation for S3: with the example's date, headers and
// keys, the request must carry exactly the published signature. The example's host name is routed to the loopback
// server, so nothing leaves the machine.
TEST_F(CurlAgainstLoopbackServer, SignsAnS3RequestAsTheAwsExampleDoes)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    ASSERT_TRUE(curl);
    std::string const route = "examplebucket.s3.amazonaws.com:80:127.0.0.1:" + std::to_string(m_port);
    std::unique_ptr<curl_slist, HeaderListDeleter> connect_to(curl_slist_append(nullptr, route.c_str()));
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Range: bytes=0-9"));
    curl_slist_append(
        headers.get(), "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    curl_slist_append(headers.get(), "x-amz-date: 20130524T000000Z");
    Response response;
    curl_easy_setopt(curl.get(), CURLOPT_URL, "http://examplebucket.s3.amazonaws.com/test.txt");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_AWS_SIGV4, "aws:amz:us-east-1:s3");
    curl_easy_setopt(curl.get(), CURLOPT_USERPWD, "AKIAIOSFODNN7EXAMPLE:wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);

    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
    EXPECT_EQ(response.body, "0123456789");
    EXPECT_EQ(m_authorization,
        "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
        "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
        "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

} // namespace

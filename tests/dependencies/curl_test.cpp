// libcurl as the HTTP client uses it: a GET against a loopback server, with the status, a response header and the
// body collected through callbacks.

#include "curl_response.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/loopback_server.hpp>

#include <memory>
#include <string>

namespace {

class CurlAgainstLoopbackServer : public testing::Test {
protected:
    void SetUp() override
    {
        m_server.server().Get("/greeting", [](httplib::Request const& request, httplib::Response& response) {
            response.set_header("X-Echo", request.get_header_value("X-Request-Tag"));
            response.set_content("hello, " + request.get_param_value("name"), "text/plain; charset=utf-8");
        });
        m_server.server().Get("/test.txt", [this](httplib::Request const& request, httplib::Response& response) {
            m_authorization = request.get_header_value("Authorization");
            response.set_content("0123456789", "text/plain");
        });
        ASSERT_TRUE(m_server.start());
    }

    std::string url(std::string const& path) const { return m_server.url(path); }

    test_support::LoopbackServer m_server;
    std::string m_authorization; // written by the server thread, read after the request completed
};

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
    std::string const route = "examplebucket.s3.amazonaws.com:80:127.0.0.1:" + std::to_string(m_server.port());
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

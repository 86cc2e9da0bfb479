// Signatures of the object stores, checked literally: AWS Signature Version 4 against the examples published with
// the S3 documentation, the header and q-sign signatures against values computed independently with the openssl
// command line (the command of each is beside its case).

#include "remote/signing.hpp"

#include <gtest/gtest.h>

namespace platform::storage::remote {
namespace {

    constexpr char const* empty_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    V4Credentials const example_credentials { "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "us-east-1", "s3" };

    TEST(AwsV4Signature, MatchesTheGetObjectExampleStepByStep)
    {
        SigningInput input { "GET", "examplebucket.s3.amazonaws.com", "/test.txt", {},
            { { "Range", "bytes=0-9" }, { "x-amz-content-sha256", empty_sha256 },
                { "x-amz-date", "20130524T000000Z" } } };
        EXPECT_EQ(v4_canonical_request(input),
            "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
            "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(v4_string_to_sign(input, "us-east-1", "s3"),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
        EXPECT_EQ(v4_authorization(input, example_credentials),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    }

    TEST(AwsV4Signature, MatchesThePublishedSignaturesOfPutAndBucketRequests)
    {
        struct Case {
            char const* name;
            SigningInput input;
            char const* signature;
        };
        Case const cases[] {
            { "put object with an encoded path and a date header",
                { "PUT", "examplebucket.s3.amazonaws.com", "/test%24file.text", {},
                    { { "Date", "Fri, 24 May 2013 00:00:00 GMT" }, { "x-amz-date", "20130524T000000Z" },
                        { "x-amz-storage-class", "REDUCED_REDUNDANCY" },
                        { "x-amz-content-sha256",
                            "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072" } } },
                "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd" },
            { "bucket sub-resource without a value",
                { "GET", "examplebucket.s3.amazonaws.com", "/", { { "lifecycle", "" } },
                    { { "x-amz-date", "20130524T000000Z" }, { "x-amz-content-sha256", empty_sha256 } } },
                "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543" },
            { "listing parameters out of order",
                { "GET", "examplebucket.s3.amazonaws.com", "/", { { "prefix", "J" }, { "max-keys", "2" } },
                    { { "x-amz-date", "20130524T000000Z" }, { "x-amz-content-sha256", empty_sha256 } } },
                "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const authorization = v4_authorization(c.input, example_credentials);
            EXPECT_TRUE(authorization.ends_with(std::string("Signature=") + c.signature)) << authorization;
        }
    }

    TEST(HeaderSignature, SignsVerbTypeDateOwnHeadersAndResource)
    {
        // printf 'PUT\nODBGOERFMDMzQTczRUY3NUE3NzA5QzdFNUYzMDQxNEM=\ntext/html\nThu, 17 Nov 2005 18:49:58 GMT\n'
        //   'x-oss-meta-author:foo@example.com\nx-oss-meta-magic:abracadabra\n/oss-example/nelson'
        //   | openssl dgst -sha1 -hmac 'OtxrzxIsfpFjA7SwPzILwy8Bw21TLhquhboDYROV' -binary | openssl base64
        SigningInput oss { "PUT", "oss-example.oss-cn-hangzhou.aliyuncs.com", "/nelson", {},
            { { "Content-MD5", "ODBGOERFMDMzQTczRUY3NUE3NzA5QzdFNUYzMDQxNEM=" }, { "Content-Type", "text/html" },
                { "Date", "Thu, 17 Nov 2005 18:49:58 GMT" }, { "X-OSS-Meta-Magic", "abracadabra" },
                { "X-OSS-Meta-Author", "foo@example.com" }, { "X-Unsigned", "ignored" } } };
        auto const oss_text = header_string_to_sign(oss, "x-oss-", "/oss-example/nelson");
        EXPECT_EQ(oss_text,
            "PUT\nODBGOERFMDMzQTczRUY3NUE3NzA5QzdFNUYzMDQxNEM=\ntext/html\nThu, 17 Nov 2005 18:49:58 GMT\n"
            "x-oss-meta-author:foo@example.com\nx-oss-meta-magic:abracadabra\n/oss-example/nelson");
        EXPECT_EQ(
            header_signature("OtxrzxIsfpFjA7SwPzILwy8Bw21TLhquhboDYROV", oss_text), "q1enWVVeKIyt8D8VBGWtCdeEW/Y=");

        // printf 'PUT\n\ntext/plain\nWed, 06 Jan 2021 08:00:00 GMT\nx-obs-acl:public-read\n'
        //   '/examplebucket/notes%%201.txt?append&position=5' | openssl dgst -sha1 -hmac 'SECRETKEYEXAMPLE' -binary |
        //   openssl base64
        SigningInput obs { "PUT", "examplebucket.obs.example.com", "/notes%201.txt", {},
            { { "Content-Type", "text/plain" }, { "Date", "Wed, 06 Jan 2021 08:00:00 GMT" },
                { "x-obs-acl", "public-read" } } };
        auto const obs_text = header_string_to_sign(obs, "x-obs-", "/examplebucket/notes%201.txt?append&position=5");
        EXPECT_EQ(header_signature("SECRETKEYEXAMPLE", obs_text), "ROqMTemXtyvzR0p5HrmzTsLjVME=");
    }

    TEST(QSignature, SignsSortedEncodedParametersAndHeaders)
    {
        // HS=$(printf 'put\n/exampleobject(...)\n\ncontent-length=13&content-md5=mQ%%2FfVh815F3k6TAUm8m0eg%%3D%%3D&'
        //   'content-type=text%%2Fplain&host=examplebucket-1250000000.cos.ap-beijing.myqcloud.com&x-cos-acl=private&'
        //   'x-cos-grant-read=uin%%3D%%22100000000011%%22\n' | openssl dgst -sha1 -hex | awk '{print $2}')
        // SK=$(printf '1557989151;1557996351' | openssl dgst -sha1 -hmac 'BQYIM75p8x0iWVFSIgqEKwFprpRSVHlz' -hex | ...)
        // printf "sha1\n1557989151;1557996351\n$HS\n" | openssl dgst -sha1 -hmac "$SK" -hex
        // (the path in the first command is "/exampleobject(" U+817E U+8BAF U+4E91 ")", as below)
        SigningInput input { "PUT", "examplebucket-1250000000.cos.ap-beijing.myqcloud.com",
            "/exampleobject%28%E8%85%BE%E8%AE%AF%E4%BA%91%29", {},
            { { "Content-Length", "13" }, { "Content-MD5", "mQ/fVh815F3k6TAUm8m0eg==" },
                { "Content-Type", "text/plain" }, { "x-cos-acl", "private" },
                { "x-cos-grant-read", "uin=\"100000000011\"" } } };
        auto const parts = q_sign(input, "/exampleobject(\xE8\x85\xBE\xE8\xAE\xAF\xE4\xBA\x91)",
            "AKIDQjz3ltompVjBni5LitkWHFlFpwkn9U5q", "BQYIM75p8x0iWVFSIgqEKwFprpRSVHlz", 1557989151, 1557996351);
        EXPECT_EQ(parts.string_to_sign, "sha1\n1557989151;1557996351\n8435402812d5d25692dfd1871b8a5bb7f5bd3b57\n");
        EXPECT_EQ(parts.authorization,
            "q-sign-algorithm=sha1&q-ak=AKIDQjz3ltompVjBni5LitkWHFlFpwkn9U5q&q-sign-time=1557989151;1557996351&"
            "q-key-time=1557989151;1557996351&q-header-list=content-length;content-md5;content-type;host;x-cos-acl;"
            "x-cos-grant-read&q-url-param-list=&q-signature=fc4e4717b501da12715d5fc84a4880a87ad2b7ab");
    }

} // namespace
} // namespace platform::storage::remote

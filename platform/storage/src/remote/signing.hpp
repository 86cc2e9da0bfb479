#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::storage::remote {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a signer reads of a request: its method, the Host header, the path as sent (percent-encoded), the query
// parameters undecoded (names and values as text, a bare name with an empty value) and every other header sent.
struct SigningInput {
    std::string method;
    std::string host;
    std::string path;
    HeaderList query;
    HeaderList headers;
};

// AWS Signature Version 4. The input must carry the x-amz-date and x-amz-content-sha256 headers; every header of
// the input is signed, with the host.
struct V4Credentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::string region;
    std::string service;
};
[[nodiscard]] std::string v4_canonical_request(SigningInput const& input);
[[nodiscard]] std::string v4_string_to_sign(
    SigningInput const& input, std::string const& region, std::string const& service);
[[nodiscard]] std::string v4_authorization(SigningInput const& input, V4Credentials const& credentials);
// The query parameters of a V4 presigned request for the input (method, host, path, no other headers), valid for
// `expires_seconds` from `amz_date`: X-Amz-Algorithm, X-Amz-Credential, X-Amz-Date, X-Amz-Expires,
// X-Amz-SignedHeaders (the host) and X-Amz-Signature, over an unsigned payload.
[[nodiscard]] HeaderList v4_presigned_query(SigningInput const& input, V4Credentials const& credentials,
    std::string const& amz_date, std::int64_t expires_seconds);

// The header signature of the services that sign with HMAC-SHA1 over the verb, Content-MD5, Content-Type, Date, the
// headers of their own prefix ("x-oss-", "x-obs-") and the resource ("/bucket/key" with signed sub-resources).
[[nodiscard]] std::string header_string_to_sign(
    SigningInput const& input, std::string const& header_prefix, std::string const& resource);
[[nodiscard]] std::string header_signature(std::string const& secret, std::string const& string_to_sign);
// What the same services sign for a request authorized by query parameters: the verb, two empty lines (Content-MD5,
// Content-Type), the expiry time in seconds since the epoch in place of the date, and the resource.
[[nodiscard]] std::string query_string_to_sign(
    std::string const& method, std::int64_t expires, std::string const& resource);

// The q-sign scheme: a key valid from `start` to `end` (seconds since the epoch) signs the method, the decoded path,
// every query parameter and every header with the host.
struct QSignParts {
    std::string http_string;
    std::string string_to_sign;
    std::string authorization;
};
[[nodiscard]] QSignParts q_sign(SigningInput const& input, std::string const& decoded_path,
    std::string const& secret_id, std::string const& secret_key, std::int64_t start, std::int64_t end);

} // namespace platform::storage::remote

/*
 * Builds the exact text that a storage request is signed over, and the signature made from it, for
 * three schemes: AWS Signature Version 4, HMAC-SHA1 header or query signing, and q-sign. V4 and
 * q-sign put the request into one fixed form, with names and values encoded and lists sorted, then
 * run keyed hashes over it. V4 header signing reads the date and payload hash from the input's
 * headers, so both must be set before signing. No state is kept between calls.
 */
#include "remote/signing.hpp"

#include "remote/crypto.hpp"

#include <platform/base/text/base64.hpp>

#include <algorithm>
#include <cctype>

namespace platform::storage::remote {

namespace {

    std::string lower(std::string text)
    {
        // tolower takes an int that must fit an unsigned char, so a negative char has to be cast
        // first.
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // The value with white space trimmed at both ends and inner runs of spaces made one.
    std::string trimmed(std::string const& value)
    {
        std::string out;
        bool space = false;
        for (char c : value) {
            if (c == ' ' || c == '\t') {
                // A run is only noted here and written when the next other character arrives,
                // which drops it at the end; with nothing written yet it is not noted, which drops
                // it at the start. "  a  b " becomes "a b".
                space = !out.empty();
                continue;
            }
            if (space)
                out.push_back(' ');
            space = false;
            out.push_back(c);
        }
        return out;
    }

    // Header names in lower case with trimmed values, the host among them, sorted by name.
    HeaderList canonical_headers(SigningInput const& input)
    {
        HeaderList headers;
        headers.emplace_back("host", input.host);
        for (auto const& [name, value] : input.headers)
            headers.emplace_back(lower(name), trimmed(value));
        std::ranges::sort(headers);
        return headers;
    }

    // Takes `name` in lower case, since only the header's own name is lowered. The first match
    // wins and its value comes back untrimmed; a header that is absent gives an empty string.
    std::string header_value(SigningInput const& input, std::string const& name)
    {
        for (auto const& [key, value] : input.headers) {
            if (lower(key) == name)
                return value;
        }
        return {};
    }

    std::string date_part(std::string const& amz_date)
    {
        // The first eight characters are the YYYYMMDD day of a timestamp such as YYYYMMDDTHHMMSSZ;
        // a shorter text comes back whole.
        return amz_date.substr(0, 8);
    }

} // namespace

namespace {

    // Takes the payload hash as an argument because a presigned request puts a fixed word in its
    // place.
    std::string v4_canonical_with_payload(SigningInput const& input, std::string const& payload_hash)
    {
        // Encoding comes before sorting, as the order must be that of the encoded names.
        // Parameters b=2 and a=1 give "a=1&b=2", and a bare name x gives "x=".
        HeaderList query;
        for (auto const& [name, value] : input.query)
            query.emplace_back(uri_encode(name), uri_encode(value));
        std::ranges::sort(query);
        std::string canonical_query;
        for (auto const& [name, value] : query) {
            if (!canonical_query.empty())
                canonical_query.push_back('&');
            canonical_query += name + "=" + value;
        }
        auto const headers = canonical_headers(input);
        std::string header_lines;
        std::string signed_headers;
        for (auto const& [name, value] : headers) {
            header_lines += name + ":" + value + "\n";
            signed_headers += (signed_headers.empty() ? "" : ";") + name;
        }
        // Each header line already ends in a newline, so the extra one leaves an empty line before
        // the list of signed names.
        return input.method + "\n" + input.path + "\n" + canonical_query + "\n" + header_lines + "\n" + signed_headers
            + "\n" + payload_hash;
    }

    std::string v4_scope(std::string const& amz_date, std::string const& region, std::string const& service)
    {
        return date_part(amz_date) + "/" + region + "/" + service + "/aws4_request";
    }

    std::string v4_string_to_sign_of(std::string const& canonical, std::string const& amz_date,
        std::string const& region, std::string const& service)
    {
        return "AWS4-HMAC-SHA256\n" + amz_date + "\n" + v4_scope(amz_date, region, service) + "\n"
            + to_hex(sha256(canonical));
    }

    // The key is derived in steps, each result keying the next, so it holds for one day, region
    // and service. The date, region and service must equal those in the scope of the string to
    // sign. Hex is applied to the last result only.
    std::string v4_signature(
        std::string const& string_to_sign, std::string const& amz_date, V4Credentials const& credentials)
    {
        auto key = hmac_sha256("AWS4" + credentials.secret_access_key, date_part(amz_date));
        key = hmac_sha256(key, credentials.region);
        key = hmac_sha256(key, credentials.service);
        key = hmac_sha256(key, "aws4_request");
        return to_hex(hmac_sha256(key, string_to_sign));
    }

} // namespace

std::string v4_canonical_request(SigningInput const& input)
{
    return v4_canonical_with_payload(input, header_value(input, "x-amz-content-sha256"));
}

std::string v4_string_to_sign(SigningInput const& input, std::string const& region, std::string const& service)
{
    return v4_string_to_sign_of(v4_canonical_request(input), header_value(input, "x-amz-date"), region, service);
}

std::string v4_authorization(SigningInput const& input, V4Credentials const& credentials)
{
    auto const amz_date = header_value(input, "x-amz-date");
    auto const signature
        = v4_signature(v4_string_to_sign(input, credentials.region, credentials.service), amz_date, credentials);
    std::string signed_headers;
    // The names come from the same sorted list as in the canonical request, so both agree in
    // content and order.
    for (auto const& [name, value] : canonical_headers(input))
        signed_headers += (signed_headers.empty() ? "" : ";") + name;
    return "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/"
        + v4_scope(amz_date, credentials.region, credentials.service) + ", SignedHeaders=" + signed_headers
        + ", Signature=" + signature;
}

HeaderList v4_presigned_query(SigningInput const& input, V4Credentials const& credentials, std::string const& amz_date,
    std::int64_t expires_seconds)
{
    SigningInput signed_input = input;
    // Only the host is signed, which has to match the X-Amz-SignedHeaders value added below.
    signed_input.headers.clear();
    signed_input.query.emplace_back("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
    signed_input.query.emplace_back("X-Amz-Credential",
        credentials.access_key_id + "/" + v4_scope(amz_date, credentials.region, credentials.service));
    signed_input.query.emplace_back("X-Amz-Date", amz_date);
    signed_input.query.emplace_back("X-Amz-Expires", std::to_string(expires_seconds));
    signed_input.query.emplace_back("X-Amz-SignedHeaders", "host");
    // The canonical text is built once all the other parameters are in, since the signature covers
    // them together with the input's own query. The signature itself is added afterwards, as it
    // cannot cover itself.
    auto const canonical = v4_canonical_with_payload(signed_input, "UNSIGNED-PAYLOAD");
    auto const signature = v4_signature(
        v4_string_to_sign_of(canonical, amz_date, credentials.region, credentials.service), amz_date, credentials);
    signed_input.query.emplace_back("X-Amz-Signature", signature);
    // Names and values are returned unencoded, so they still need encoding when put into a URL.
    // The move is written out because a member of a local is not moved implicitly.
    return std::move(signed_input.query);
}

std::string header_string_to_sign(
    SigningInput const& input, std::string const& header_prefix, std::string const& resource)
{
    // A header that is absent still leaves its empty line, so the fields keep their positions.
    std::string text = input.method + "\n" + header_value(input, "content-md5") + "\n"
        + header_value(input, "content-type") + "\n" + header_value(input, "date") + "\n";
    HeaderList prefixed;
    for (auto const& [name, value] : input.headers) {
        auto const key = lower(name);
        // The prefix is compared with a lowered name, so it must be given in lower case.
        if (key.starts_with(header_prefix))
            prefixed.emplace_back(key, trimmed(value));
    }
    std::ranges::sort(prefixed);
    for (auto const& [name, value] : prefixed)
        text += name + ":" + value + "\n";
    return text + resource;
}

std::string header_signature(std::string const& secret, std::string const& string_to_sign)
{
    // The signature is the base64 of the HMAC, unlike the hex of the other two schemes.
    return platform::base::text::base64_encode(hmac_sha1(secret, string_to_sign));
}

std::string query_string_to_sign(std::string const& method, std::int64_t expires, std::string const& resource)
{
    return method + "\n\n\n" + std::to_string(expires) + "\n" + resource;
}

QSignParts q_sign(SigningInput const& input, std::string const& decoded_path, std::string const& secret_id,
    std::string const& secret_key, std::int64_t start, std::int64_t end)
{
    // A start of 100 and an end of 200 give "100;200", which is signed and also sent, so both uses
    // must have the same text.
    auto const key_time = std::to_string(start) + ";" + std::to_string(end);
    auto encode_list = [](HeaderList const& pairs, std::string& names, std::string& joined) {
        HeaderList encoded;
        // Names are lowered before encoding so that the letters of percent escapes keep their
        // case. Pairs B=2 and a=1 give the names "a;b" and the text "a=1&b=2".
        for (auto const& [name, value] : pairs)
            encoded.emplace_back(uri_encode(lower(name)), uri_encode(value));
        std::ranges::sort(encoded);
        for (auto const& [name, value] : encoded) {
            names += (names.empty() ? "" : ";") + name;
            joined += (joined.empty() ? "" : "&") + name + "=" + value;
        }
    };
    std::string parameter_names;
    std::string parameters;
    encode_list(input.query, parameter_names, parameters);
    HeaderList headers = input.headers;
    headers.emplace_back("host", input.host);
    std::string header_names;
    std::string header_lines;
    encode_list(headers, header_names, header_lines);

    QSignParts parts;
    // The path here is the decoded one, where V4 signs the path as sent. Without parameters their
    // line stays, empty.
    parts.http_string = lower(input.method) + "\n" + decoded_path + "\n" + parameters + "\n" + header_lines + "\n";
    parts.string_to_sign = "sha1\n" + key_time + "\n" + to_hex(sha1(parts.http_string)) + "\n";
    // The hex text of the first HMAC, not its raw bytes, is the key of the second.
    auto const sign_key = to_hex(hmac_sha1(secret_key, key_time));
    auto const signature = to_hex(hmac_sha1(sign_key, parts.string_to_sign));
    parts.authorization = "q-sign-algorithm=sha1&q-ak=" + secret_id + "&q-sign-time=" + key_time
        + "&q-key-time=" + key_time + "&q-header-list=" + header_names + "&q-url-param-list=" + parameter_names
        + "&q-signature=" + signature;
    return parts;
}

} // namespace platform::storage::remote

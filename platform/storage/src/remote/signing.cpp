#include "remote/signing.hpp"

#include "remote/crypto.hpp"

#include <algorithm>
#include <cctype>

namespace platform::storage::remote {

namespace {

    std::string lower(std::string text)
    {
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
        return amz_date.substr(0, 8);
    }

} // namespace

std::string v4_canonical_request(SigningInput const& input)
{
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
    return input.method + "\n" + input.path + "\n" + canonical_query + "\n" + header_lines + "\n" + signed_headers
        + "\n" + header_value(input, "x-amz-content-sha256");
}

std::string v4_string_to_sign(SigningInput const& input, std::string const& region, std::string const& service)
{
    auto const amz_date = header_value(input, "x-amz-date");
    return "AWS4-HMAC-SHA256\n" + amz_date + "\n" + date_part(amz_date) + "/" + region + "/" + service
        + "/aws4_request\n" + to_hex(sha256(v4_canonical_request(input)));
}

std::string v4_authorization(SigningInput const& input, V4Credentials const& credentials)
{
    auto const amz_date = header_value(input, "x-amz-date");
    auto key = hmac_sha256("AWS4" + credentials.secret_access_key, date_part(amz_date));
    key = hmac_sha256(key, credentials.region);
    key = hmac_sha256(key, credentials.service);
    key = hmac_sha256(key, "aws4_request");
    auto const signature = to_hex(hmac_sha256(key, v4_string_to_sign(input, credentials.region, credentials.service)));
    std::string signed_headers;
    for (auto const& [name, value] : canonical_headers(input))
        signed_headers += (signed_headers.empty() ? "" : ";") + name;
    return "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" + date_part(amz_date) + "/"
        + credentials.region + "/" + credentials.service + "/aws4_request, SignedHeaders=" + signed_headers
        + ", Signature=" + signature;
}

std::string header_string_to_sign(
    SigningInput const& input, std::string const& header_prefix, std::string const& resource)
{
    std::string text = input.method + "\n" + header_value(input, "content-md5") + "\n"
        + header_value(input, "content-type") + "\n" + header_value(input, "date") + "\n";
    HeaderList prefixed;
    for (auto const& [name, value] : input.headers) {
        auto const key = lower(name);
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
    return to_base64(hmac_sha1(secret, string_to_sign));
}

QSignParts q_sign(SigningInput const& input, std::string const& decoded_path, std::string const& secret_id,
    std::string const& secret_key, std::int64_t start, std::int64_t end)
{
    auto const key_time = std::to_string(start) + ";" + std::to_string(end);
    auto encode_list = [](HeaderList const& pairs, std::string& names, std::string& joined) {
        HeaderList encoded;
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
    parts.http_string = lower(input.method) + "\n" + decoded_path + "\n" + parameters + "\n" + header_lines + "\n";
    parts.string_to_sign = "sha1\n" + key_time + "\n" + to_hex(sha1(parts.http_string)) + "\n";
    auto const sign_key = to_hex(hmac_sha1(secret_key, key_time));
    auto const signature = to_hex(hmac_sha1(sign_key, parts.string_to_sign));
    parts.authorization = "q-sign-algorithm=sha1&q-ak=" + secret_id + "&q-sign-time=" + key_time
        + "&q-key-time=" + key_time + "&q-header-list=" + header_names + "&q-url-param-list=" + parameter_names
        + "&q-signature=" + signature;
    return parts;
}

} // namespace platform::storage::remote

#pragma once

#include <string>
#include <string_view>

namespace platform::storage::remote {

// Digests and message authentication codes as raw bytes, and their hexadecimal form.
[[nodiscard]] std::string sha256(std::string_view data);
[[nodiscard]] std::string sha1(std::string_view data);
[[nodiscard]] std::string md5(std::string_view data);
[[nodiscard]] std::string hmac_sha256(std::string_view key, std::string_view data);
[[nodiscard]] std::string hmac_sha1(std::string_view key, std::string_view data);
[[nodiscard]] std::string to_hex(std::string_view bytes);

// Percent-encodes every byte outside A-Z a-z 0-9 - _ . ~ (and "/" too unless `keep_slash`), with upper-case digits.
[[nodiscard]] std::string uri_encode(std::string_view text, bool keep_slash = false);

} // namespace platform::storage::remote

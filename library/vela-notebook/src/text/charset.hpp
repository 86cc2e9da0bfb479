#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vela_notebook/error.hpp>

namespace vela_notebook::text {

/// The `charset` parameter of a Content-Type value (name compared without case, quotes removed), or none.
[[nodiscard]] std::optional<std::string> content_type_charset(std::string_view content_type);

/// `bytes` in the character set `charset` (any name iconv knows, without case) as UTF-8; UTF-8 and US-ASCII pass
/// through unchanged, and a byte sequence the set does not define becomes U+FFFD. Fails with "unsupported charset
/// `<charset>`" when iconv does not know the set.
[[nodiscard]] Result<std::string> decode_charset(std::string_view bytes, std::string_view charset);

} // namespace vela_notebook::text

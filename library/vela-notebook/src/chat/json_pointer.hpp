#pragma once

#include <tarn_core/json/forward.hpp>

#include <string_view>

namespace vela_notebook::chat {

/// The value a JSON pointer (RFC 6901: "/"-separated tokens, "~1" for "/" and "~0" for "~", array indexes in decimal
/// without leading zeros) resolves to inside `document`; null when it does not resolve. The empty pointer is the
/// document itself.
[[nodiscard]] tarn_core::json::Value const* json_pointer(
    tarn_core::json::Value const& document, std::string_view pointer);

/// The text of the service error in an answer: the string at "/message", or, when that does not resolve, the string
/// at "/error/message"; `fallback` when neither resolves or the first that resolves is not a string.
[[nodiscard]] std::string_view service_error_text(tarn_core::json::Value const& answer, std::string_view fallback);

} // namespace vela_notebook::chat

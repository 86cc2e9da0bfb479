#pragma once

#include <string>
#include <string_view>

namespace platform::reactive {

/// A fresh per-launch token of 32 lowercase hex digits from the system's random device; a host's page must present
/// it with every message.
std::string random_token();

/// `text` with `&`, `<`, `>` and `"` written as entities, for a host page's text and attribute values.
std::string escape_html(std::string_view text);

} // namespace platform::reactive

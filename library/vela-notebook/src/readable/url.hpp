#pragma once

#include <string>
#include <string_view>

namespace vela_notebook::readable {

/// The absolute address `reference` (an href or src as written in a page) names when read on the page at `base`:
/// white space around it and tabs or line breaks inside it dropped, then resolved by the rules of relative references
/// (dot segments removed). The trimmed reference unchanged when `base` is not an absolute address.
[[nodiscard]] std::string resolve_url(std::string_view base, std::string_view reference);

} // namespace vela_notebook::readable

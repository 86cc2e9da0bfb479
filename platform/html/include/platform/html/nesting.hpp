#pragma once

#include <cstddef>
#include <string_view>

namespace platform::html {

/// Whether the HTML text opens more than `limit` elements inside each other, counting start tags against end tags
/// (comments and the content of raw-text elements skipped). The count errs high (an element left unclosed counts as
/// open), never low, so a text it passes is safe to hand to the parser, whose time grows with the square of the
/// nesting.
[[nodiscard]] bool nests_deeper_than(std::string_view html, std::size_t limit);

} // namespace platform::html

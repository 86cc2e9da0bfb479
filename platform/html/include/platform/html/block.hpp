#pragma once

#include <gumbo.h>

namespace platform::html {

/// Whether an element stands as a block of its own in the text a reader sees: a line break comes before and after
/// it when a page is read as text, and an element holding one is not a paragraph of its own. One list for every
/// reader of pages.
[[nodiscard]] bool is_block_element(GumboTag tag);

} // namespace platform::html

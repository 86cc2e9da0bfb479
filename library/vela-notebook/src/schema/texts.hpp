#pragma once

#include <vela_notebook/value/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::schema {

/// The string items of `list`, in order; items of other kinds are passed over.
[[nodiscard]] std::vector<std::string> text_items(value::List const& list);

/// `parts` in order with `separator` between each two.
[[nodiscard]] std::string joined(std::vector<std::string> const& parts, std::string_view separator);

/// `text` with each line feed turned into a space.
[[nodiscard]] std::string without_line_feeds(std::string_view text);

} // namespace vela_notebook::schema

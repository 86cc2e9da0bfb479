#pragma once

#include <string>
#include <string_view>

namespace vela_notebook::text {

/// `text` split into words at underscores, hyphens and spaces (dropped), at lower-to-upper case changes, between
/// letters and digits and before the last capital of a capital run followed by a lower-case letter ("HTTPServer"
/// gives "HTTP" and "Server"); each word written with its first character in upper case and the rest in lower case,
/// joined by one space. Only ASCII letters change case. Never fails.
[[nodiscard]] std::string title_case(std::string_view text);

} // namespace vela_notebook::text

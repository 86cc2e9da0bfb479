#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace vela_notebook::text {

/// A regular expression compiled once and shared by all threads; matching is thread-safe. `\s` and the other
/// classes take Unicode; a text that is not valid UTF-8 matches nothing.
class Regex {
public:
    /// Compiles `pattern`; when it cannot be compiled the process stops with `failure_message` (the patterns are
    /// fixed texts, so this is a programming error).
    Regex(std::string_view pattern, std::string_view failure_message);
    Regex(Regex const&) = delete;
    Regex& operator=(Regex const&) = delete;
    ~Regex();

    /// Whether the pattern matches anywhere in `text`.
    [[nodiscard]] bool is_match(std::string_view text) const;

    /// The capture groups of the first match (group 0 the whole match; an unset group is empty), or none.
    [[nodiscard]] std::optional<std::vector<std::string_view>> captures(std::string_view text) const;

    /// Capture group `group` of every non-overlapping match, from left to right.
    [[nodiscard]] std::vector<std::string_view> find_all(std::string_view text, std::uint32_t group) const;

private:
    pcre2_real_code_8* m_code;
};

} // namespace vela_notebook::text

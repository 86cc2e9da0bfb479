#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <vela_notebook/error.hpp>

struct pcre2_real_code_8;

namespace vela_notebook::schema::batch_text {

/// The whole of a text file; fails with the system's message, or with "stream did not contain valid UTF-8".
[[nodiscard]] Result<std::string> read_text(std::filesystem::path const& path);

/// Replaces the file at `path` with `content` through a temporary file and a rename; fails with the system's message.
[[nodiscard]] Result<void> write_text(std::filesystem::path const& path, std::string_view content);

/// Makes `path` and its missing parents; fails with the system's message.
[[nodiscard]] Result<void> create_folders(std::filesystem::path const& path);

/// Whether `path` names an existing folder (an unreadable path counts as none).
[[nodiscard]] bool is_folder(std::filesystem::path const& path);

/// Whether `path` names an existing file or any other non-folder entry.
[[nodiscard]] bool is_non_folder(std::filesystem::path const& path);

/// Whether anything exists at `path`.
[[nodiscard]] bool entry_exists(std::filesystem::path const& path);

/// The number of Unicode code points of valid UTF-8 `text`.
[[nodiscard]] std::uint64_t character_count(std::string_view text);

/// Whether the first character of `text` has the Unicode lowercase property.
[[nodiscard]] bool begins_with_lowercase(std::string_view text);

/// A regular expression given by the user, matched against UTF-8 texts.
class Pattern {
public:
    /// Compiles `pattern`; fails with the engine's message.
    [[nodiscard]] static Result<Pattern> compile(std::string_view pattern);

    /// Whether the pattern matches anywhere in `text`.
    [[nodiscard]] bool is_match(std::string_view text) const;

    /// The parts of `text` between the matches, the matched text dropped; the whole text when nothing matches.
    [[nodiscard]] std::vector<std::string_view> split(std::string_view text) const;

private:
    struct Deleter {
        void operator()(pcre2_real_code_8* code) const;
    };

    explicit Pattern(pcre2_real_code_8* code)
        : m_code(code)
    {
    }

    std::unique_ptr<pcre2_real_code_8, Deleter> m_code;
};

} // namespace vela_notebook::schema::batch_text

/*
 * Gives the batch tasks their file access, character tests and user-given regular expressions.
 * Text comes in through `read_text`, which admits valid UTF-8 only, and the byte-level counting
 * and stepping here rely on that. Failures of reading, writing and compiling come back as notebook
 * errors, while the queries about paths answer false.
 */
#include "schema/batch_text.hpp"

#include "notebook/write_file.hpp"
#include "text/regex.hpp"

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>

// Has to precede pcre2.h, which uses this width to map names such as `pcre2_match` to their 8-bit
// variants.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <system_error>

namespace vela_notebook::schema::batch_text {

namespace {

    namespace fs = std::filesystem;

    PCRE2_SPTR subject_of(std::string_view text)
    {
        // An empty view may carry a null pointer, which PCRE2 refuses even for a zero length.
        static constexpr char empty[] = "";
        return reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : empty);
    }

    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };

    using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

    // Steps over the continuation bytes (10xxxxxx) to the start of the next character: in "é",
    // bytes C3 A9, offset 0 gives 2. A search resumed inside a character would break the rules of
    // PCRE2's UTF mode.
    std::size_t next_character(std::string_view text, std::size_t offset)
    {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
        return offset;
    }

} // namespace

Result<std::string> read_text(fs::path const& path)
{
    auto read = platform::base::read_file(path);
    if (read.is_error())
        return error::notebook_error(read.error().reason());
    auto text = read.release_value();
    if (!platform::base::text::is_valid_utf8(text))
        return error::notebook_error("stream did not contain valid UTF-8");
    return text;
}

Result<void> write_text(fs::path const& path, std::string_view content)
{
    return notebook::write_file_atomically(path, content);
}

Result<void> create_folders(fs::path const& path)
{
    std::error_code failure;
    // The return value is false for a folder that already exists as well, so only the error code
    // tells a failure.
    fs::create_directories(path, failure);
    if (failure)
        return error::notebook_error(failure.message());
    return {};
}

bool is_folder(fs::path const& path)
{
    std::error_code failure;
    return fs::is_directory(path, failure);
}

bool entry_exists(fs::path const& path)
{
    std::error_code failure;
    return fs::exists(path, failure);
}

bool is_non_folder(fs::path const& path)
{
    return entry_exists(path) && !is_folder(path);
}

// Counts every byte that does not continue a character: "né" has 3 bytes, one of them a
// continuation, which gives 2.
std::uint64_t character_count(std::string_view text)
{
    std::uint64_t count = 0;
    for (char const byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool begins_with_lowercase(std::string_view text)
{
    // Compiled on the first call and kept for later ones.
    static text::Regex const lowercase("^\\p{Lowercase}", "the lowercase pattern does not compile");
    return lowercase.is_match(text);
}

void Pattern::Deleter::operator()(pcre2_real_code_8* code) const
{
    pcre2_code_free(code);
}

Result<Pattern> Pattern::compile(std::string_view pattern)
{
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // UTF mode matches code points instead of bytes, and UCP makes classes such as \w and \d
    // follow Unicode properties.
    auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data() ? pattern.data() : ""), pattern.size(),
        PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr);
    if (code)
        return Pattern(code);
    std::array<PCRE2_UCHAR, 256> message {};
    pcre2_get_error_message(error_code, message.data(), message.size());
    return error::notebook_error("regex parse error at offset " + std::to_string(error_offset) + ": "
        + reinterpret_cast<char const*>(message.data()));
}

// PCRE2 reports "no match" and its errors as negative numbers, so a match that fails on an engine
// limit counts as no match.
bool Pattern::is_match(std::string_view text) const
{
    MatchData const match(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    return match && pcre2_match(m_code.get(), subject_of(text), text.size(), 0, 0, match.get(), nullptr) >= 0;
}

// The parts are views into `text`, which must outlive them. With the separator \n---\n,
// "a\n---\nb" matches from 1 to 6 and gives "a" and "b"; a match at the very start gives an empty
// first part.
std::vector<std::string_view> Pattern::split(std::string_view text) const
{
    std::vector<std::string_view> parts;
    MatchData const match(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    std::size_t piece_start = 0;
    std::size_t search = 0;
    while (match && search <= text.size()) {
        if (pcre2_match(m_code.get(), subject_of(text), text.size(), search, 0, match.get(), nullptr) < 0)
            break;
        auto const* offsets = pcre2_get_ovector_pointer(match.get());
        auto const begin = offsets[0];
        auto const end = offsets[1];
        if (begin == end) {
            // An empty match cuts nowhere but at a fresh position, so the search moves on by one character.
            if (begin >= text.size())
                break;
            parts.push_back(text.substr(piece_start, begin - piece_start));
            piece_start = begin;
            search = next_character(text, begin);
            continue;
        }
        parts.push_back(text.substr(piece_start, begin - piece_start));
        piece_start = end;
        search = end;
    }
    parts.push_back(text.substr(piece_start));
    return parts;
}

} // namespace vela_notebook::schema::batch_text

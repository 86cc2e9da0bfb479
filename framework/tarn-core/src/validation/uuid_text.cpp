/*
 * Checks that a text is a UUID in one of four forms: 32 hex digits, the hyphenated form, that form
 * in braces, or that form after `urn:uuid:`. uuid_failure tests the forms cheaply first, and only
 * a text that fits none goes to describe_failure, which scans it again to word the reason.
 */
#include "validation/parsers.hpp"

#include <platform/base/text/utf8.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::validation::detail {

namespace {

    bool is_hex_digit(char character)
    {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')
            || (character >= 'A' && character <= 'F');
    }

    // True for empty text, so the caller has to check the length itself.
    bool all_hex(std::string_view text)
    {
        for (auto const character : text) {
            if (!is_hex_digit(character))
                return false;
        }
        return true;
    }

    bool is_hyphenated(std::string_view text)
    {
        if (text.size() != 36)
            return false;
        for (std::size_t index = 0; index < text.size(); ++index) {
            bool const hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
            if (hyphen_place ? text[index] != '-' : !is_hex_digit(text[index]))
                return false;
        }
        return true;
    }

    // Why a text that is none of the accepted forms fails, found by a second look at it. Indexes in the messages count
    // bytes from 1.
    std::string describe_failure(std::string_view input)
    {
        // Has to come first: the scan below steps by sequence.length, which must not be 0 for the
        // loop to end.
        if (!platform::base::text::is_valid_utf8(input))
            return "non-UTF8 input";

        std::string_view body = input;
        // Bytes taken off the front, added back so that positions refer to the whole input: a bad
        // first character after `urn:uuid:` is reported at 0 + 9 + 1 = 10.
        std::size_t offset = 0;
        bool simple = false;
        if (input.size() >= 2 && input.front() == '{' && input.back() == '}') {
            body = input.substr(1, input.size() - 2);
            offset = 1;
        } else if (input.starts_with("urn:uuid:")) {
            body = input.substr(9);
            offset = 9;
        } else {
            simple = true;
        }

        std::size_t hyphen_count = 0;
        std::array<std::size_t, 4> group_bounds {};
        auto const* const begin = body.data();
        auto const* const end = body.data() + body.size();
        for (auto const* cursor = begin; cursor < end;) {
            auto const sequence = platform::base::text::decode_utf8(cursor, end);
            auto const index = static_cast<std::size_t>(cursor - begin);
            // The length is tested before the cast, which would cut U+0130 down to 0x30 and take
            // it for the digit 0.
            if (sequence.length > 1
                || (sequence.code_point != '-' && !is_hex_digit(static_cast<char>(sequence.code_point)))) {
                return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `"
                    + std::string(cursor, sequence.length) + "` at " + std::to_string(index + offset + 1);
            }
            if (sequence.code_point == '-') {
                // Only the first four hyphens have a slot; further ones are just counted for the
                // message about groups.
                if (hyphen_count < group_bounds.size())
                    group_bounds[hyphen_count] = index;
                ++hyphen_count;
            }
            cursor += sequence.length;
        }

        if (hyphen_count == 0 && simple)
            return "invalid length: expected length 32 for simple format, found " + std::to_string(input.size());
        if (hyphen_count != 4)
            return "invalid group count: expected 5, found " + std::to_string(hyphen_count + 1);

        constexpr std::array<std::size_t, 5> block_starts { 0, 9, 14, 19, 24 };
        constexpr std::array<std::size_t, 5> expected_lengths { 8, 4, 4, 4, 12 };
        for (std::size_t group = 0; group < 4; ++group) {
            // Each group must end right before the next block start. A second hyphen at 12 instead
            // of 13 gives 12 - 9 = 3 found for group 1. Earlier groups have passed by then, so the
            // hyphen lies at or after its block start and the subtraction cannot wrap.
            if (group_bounds[group] != block_starts[group + 1] - 1) {
                return "invalid group length in group " + std::to_string(group) + ": expected "
                    + std::to_string(expected_lengths[group]) + ", found "
                    + std::to_string(group_bounds[group] - block_starts[group]);
            }
        }
        // The first four groups have their lengths, so the last one is too long (measured over the whole input).
        return "invalid group length in group 4: expected 12, found " + std::to_string(input.size() - block_starts[4]);
    }

} // namespace

std::optional<std::string> uuid_failure(std::string_view text)
{
    if (text.size() == 32 && all_hex(text))
        return std::nullopt;
    if (is_hyphenated(text))
        return std::nullopt;
    // 38 is 36 plus the braces, and 45 below is 36 plus the nine characters of the prefix. Testing
    // the size first also keeps front() and back() off empty text.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36)))
        return std::nullopt;
    if (text.size() == 45 && text.starts_with("urn:uuid:") && is_hyphenated(text.substr(9)))
        return std::nullopt;
    return describe_failure(text);
}

} // namespace tarn_core::validation::detail

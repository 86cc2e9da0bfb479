/*
 * Decides whether a text can be the host of a URL, following the URL Standard, and gives the
 * reason as text when it cannot; an empty optional means the text was accepted. url_host_failure
 * sends bracketed text to the IPv6 parser. Other text is percent-decoded, mapped to ASCII by ICU
 * and searched for forbidden characters, and a name that ends in a number must also be an IPv4
 * address. The order matters, because the later checks read the ASCII result.
 * host_and_port_failure checks the port after the last colon and passes the rest to
 * url_host_failure. The only shared state is the ICU handle, opened on first use and kept.
 */
#include "validation/parsers.hpp"

#include <platform/base/text/hex.hpp>
#include <platform/base/text/utf8.hpp>

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::validation::detail {

namespace {

    constexpr std::string_view empty_host = "empty host";
    constexpr std::string_view invalid_domain = "invalid international domain name";
    constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";
    constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";

    bool is_ascii_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    // The IPv6 parser of the URL Standard, on the text between the brackets.
    bool is_url_ipv6(std::string_view input)
    {
        std::size_t piece_index = 0;
        // Set once a `::` has been seen. Only its presence matters here: it forbids a second `::`
        // and allows fewer than eight pieces at the end.
        std::optional<std::size_t> compress;
        std::size_t pointer = 0;
        auto const at = [&](std::size_t index) -> int { return index < input.size() ? input[index] : -1; };

        if (at(pointer) == ':') {
            if (at(pointer + 1) != ':')
                return false;
            pointer += 2;
            ++piece_index;
            compress = piece_index;
        }
        while (at(pointer) != -1) {
            if (piece_index == 8)
                return false;
            // The colon that ended the previous piece is already consumed, so a colon here is the
            // second of a pair: in `1::2` the first is taken after the 1. A third colon after a
            // leading `::` also lands here and is refused.
            if (at(pointer) == ':') {
                if (compress)
                    return false;
                ++pointer;
                ++piece_index;
                compress = piece_index;
                continue;
            }
            std::size_t length = 0;
            while (length < 4 && at(pointer) != -1
                && platform::base::text::hex_digit_value(static_cast<char>(at(pointer))) >= 0) {
                ++pointer;
                ++length;
            }
            if (at(pointer) == '.') {
                if (length == 0)
                    return false;
                pointer -= length;
                // The IPv4 address fills two pieces, so at most six may come before it.
                if (piece_index > 6)
                    return false;
                int numbers_seen = 0;
                while (at(pointer) != -1) {
                    std::optional<int> ipv4_piece;
                    if (numbers_seen > 0) {
                        if (at(pointer) == '.' && numbers_seen < 4)
                            ++pointer;
                        else
                            return false;
                    }
                    if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer))))
                        return false;
                    while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
                        int const number = at(pointer) - '0';
                        if (!ipv4_piece)
                            ipv4_piece = number;
                        else if (*ipv4_piece == 0)
                            return false;
                        else
                            ipv4_piece = *ipv4_piece * 10 + number;
                        if (*ipv4_piece > 255)
                            return false;
                        ++pointer;
                    }
                    ++numbers_seen;
                    if (numbers_seen == 2 || numbers_seen == 4)
                        ++piece_index;
                }
                if (numbers_seen != 4)
                    return false;
                break;
            }
            // A single colon must be followed by something, so `1:2:3:4:5:6:7:8:` fails here,
            // while `1::` goes on because its second colon is still unread.
            if (at(pointer) == ':') {
                ++pointer;
                if (at(pointer) == -1)
                    return false;
            } else if (at(pointer) != -1) {
                return false;
            }
            ++piece_index;
        }
        return compress.has_value() || piece_index == 8;
    }

    // An IPv4 number of the URL Standard: decimal, octal after "0", hexadecimal after "0x".
    std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
    {
        if (input.empty())
            return std::nullopt;
        int radix = 10;
        // The prefix picks the radix: `0x7f` is 127, `010` is 8 and `10` is 10. A lone `0` is too
        // short for the octal branch and stays decimal.
        if (input.starts_with("0x") || input.starts_with("0X")) {
            input.remove_prefix(2);
            radix = 16;
        } else if (input.size() >= 2 && input.front() == '0') {
            input.remove_prefix(1);
            radix = 8;
        }
        // Only a bare `0x` is empty at this point, and it counts as zero.
        if (input.empty())
            return 0;
        std::uint64_t value = 0;
        for (auto const character : input) {
            auto const digit = platform::base::text::hex_digit_value(character);
            if (digit < 0 || digit >= radix)
                return std::nullopt;
            value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
            // Stopping above 32 bits after each digit keeps the 64-bit value from wrapping,
            // however long the input is.
            if (value > 0xFFFF'FFFFULL)
                return std::nullopt;
        }
        return value;
    }

    // The parts are views into text, which must outlive them. There is at least one part, an empty
    // one for empty text, so callers may use back() unchecked. `a.` gives `a` and an empty part.
    std::vector<std::string_view> split_dots(std::string_view text)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (true) {
            auto const dot = text.find('.', start);
            if (dot == std::string_view::npos) {
                parts.push_back(text.substr(start));
                return parts;
            }
            parts.push_back(text.substr(start, dot - start));
            start = dot + 1;
        }
    }

    // Looks only at the last label, ignoring one trailing dot. `1.2.3.4.` and `foo.0x1` end in a
    // number, `1.2.3.com` does not.
    bool ends_in_a_number(std::string_view domain)
    {
        auto parts = split_dots(domain);
        if (parts.back().empty()) {
            if (parts.size() == 1)
                return false;
            parts.pop_back();
        }
        auto const last = parts.back();
        bool all_digits = !last.empty();
        for (auto const character : last)
            all_digits = all_digits && is_ascii_digit(character);
        // Digits that form no valid number still count: `09` fails as octal, but a host ending in
        // it has to be judged, and refused, as IPv4.
        return all_digits || parse_ipv4_number(last).has_value();
    }

    bool is_url_ipv4(std::string_view domain)
    {
        auto parts = split_dots(domain);
        if (parts.size() > 1 && parts.back().empty())
            parts.pop_back();
        if (parts.size() > 4)
            return false;
        std::vector<std::uint64_t> numbers;
        for (auto const part : parts) {
            auto const number = parse_ipv4_number(part);
            if (!number)
                return false;
            numbers.push_back(*number);
        }
        auto const last = numbers.back();
        numbers.pop_back();
        if (last >= (1ULL << (8 * (4 - numbers.size()))))
            return false;
        for (auto const number : numbers) {
            if (number > 255)
                return false;
        }
        return true;
    }

    // Decodes in one pass, so `%2541` becomes `%41` and no more. An incomplete or non-hex escape
    // is copied as it stands, and its `%` cannot get past is_forbidden_domain_character.
    std::string percent_decode(std::string_view input)
    {
        std::string decoded;
        decoded.reserve(input.size());
        for (std::size_t index = 0; index < input.size(); ++index) {
            if (input[index] == '%' && index + 2 < input.size()
                && platform::base::text::hex_digit_value(input[index + 1]) >= 0
                && platform::base::text::hex_digit_value(input[index + 2]) >= 0) {
                decoded.push_back(static_cast<char>(platform::base::text::hex_digit_value(input[index + 1]) * 16
                    + platform::base::text::hex_digit_value(input[index + 2])));
                index += 2;
                continue;
            }
            decoded.push_back(input[index]);
        }
        return decoded;
    }

    // UTF-8 with every invalid sequence replaced by U+FFFD, as UTF-16 for ICU.
    std::u16string to_utf16_lossy(std::string_view text)
    {
        std::u16string converted;
        converted.reserve(text.size());
        auto const* cursor = text.data();
        auto const* const end = text.data() + text.size();
        while (cursor < end) {
            auto const sequence = platform::base::text::decode_utf8(cursor, end);
            char32_t code_point = sequence.code_point;
            std::size_t length = sequence.length;
            // A length of 0 means that no valid sequence starts here. Moving on by one byte keeps
            // the loop from standing still, and ICU reports the U+FFFD as a disallowed character.
            if (length == 0) {
                code_point = U'\uFFFD';
                length = 1;
            }
            // Above U+FFFF a code point takes a surrogate pair: U+1F600 gives the offset 0xF600,
            // split into 0xD83D and 0xDE00.
            if (code_point >= 0x10000) {
                auto const offset = code_point - 0x10000;
                converted.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
                converted.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            } else {
                converted.push_back(static_cast<char16_t>(code_point));
            }
            cursor += length;
        }
        return converted;
    }

    struct IdnaCloser {
        void operator()(UIDNA* idna) const { uidna_close(idna); }
    };

    // The static keeps ownership of the handle. When ICU cannot open it the pointer stays null for
    // good, since the initializer runs once, and domain_to_ascii then refuses each name.
    UIDNA const* url_idna()
    {
        // Nontransitional processing with the joiner and bidi checks of the URL Standard; the standard's CheckHyphens
        // and VerifyDnsLength are off, so the errors ICU reports for them are ignored below.
        static std::unique_ptr<UIDNA, IdnaCloser> const idna = [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<UIDNA, IdnaCloser> opened(
                uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
            if (U_FAILURE(status))
                opened.reset();
            return opened;
        }();
        return idna.get();
    }

    constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;

    std::optional<std::string> domain_to_ascii(std::string_view domain)
    {
        auto const* idna = url_idna();
        if (!idna)
            return std::nullopt;
        auto const source = to_utf16_lossy(domain);
        std::u16string destination(source.size() * 4 + 64, u'\0');
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        auto length = uidna_nameToASCII(idna, source.data(), static_cast<std::int32_t>(source.size()),
            destination.data(), static_cast<std::int32_t>(destination.size()), &info, &status);
        // On overflow ICU returns the length it needs, so one retry is enough. The status must be
        // reset first, because ICU calls do nothing when entered with a failure status.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            destination.assign(static_cast<std::size_t>(length), u'\0');
            status = U_ZERO_ERROR;
            info = UIDNA_INFO_INITIALIZER;
            length = uidna_nameToASCII(idna, source.data(), static_cast<std::int32_t>(source.size()),
                destination.data(), static_cast<std::int32_t>(destination.size()), &info, &status);
        }
        // ICU reports through two channels: status says whether the call worked, and info.errors
        // says what is wrong with the name while status can still be a success.
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0)
            return std::nullopt;
        std::string ascii;
        ascii.reserve(static_cast<std::size_t>(length));
        for (std::int32_t index = 0; index < length; ++index) {
            auto const unit = destination[static_cast<std::size_t>(index)];
            if (unit >= 0x80)
                return std::nullopt;
            ascii.push_back(static_cast<char>(unit));
        }
        return ascii;
    }

    // Runs on the mapped name, so characters that arrived as percent escapes are caught as well:
    // `%2F` has become `/` by then.
    bool is_forbidden_domain_character(char character)
    {
        auto const byte = static_cast<unsigned char>(character);
        if (byte <= 0x20 || byte == 0x7F)
            return true;
        switch (character) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
        }
    }

} // namespace

std::optional<std::string_view> url_host_failure(std::string_view text)
{
    if (text.starts_with('[')) {
        if (!text.ends_with(']'))
            return invalid_ipv6;
        // The two brackets are separate characters, so the length cannot wrap. `[]` hands over an
        // empty text, which the parser refuses for having no pieces.
        if (!is_url_ipv6(text.substr(1, text.size() - 2)))
            return invalid_ipv6;
        return std::nullopt;
    }
    auto const ascii = domain_to_ascii(percent_decode(text));
    if (!ascii)
        return invalid_domain;
    // Text that is not empty can end here too, because the mapping drops characters such as the
    // soft hyphen.
    if (ascii->empty())
        return empty_host;
    for (auto const character : *ascii) {
        if (is_forbidden_domain_character(character))
            return invalid_domain;
    }
    // Done on the mapped name because IDNA turns full-width digits into ASCII ones, which the
    // number parser needs.
    if (ends_in_a_number(*ascii) && !is_url_ipv4(*ascii))
        return invalid_ipv4;
    return std::nullopt;
}

std::optional<std::string> host_and_port_failure(std::string_view text)
{
    auto host = text;
    // The last colon is the split, so `[::1]:80` gives the host `[::1]` and the port `80`.
    auto const colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        auto port = text.substr(colon + 1);
        if (port.empty())
            return std::string("invalid port: cannot parse integer from empty string");
        // One leading plus is allowed, so `+80` is 80. A lone `+` stays and fails as an invalid
        // digit.
        if (port.front() == '+' && port.size() > 1)
            port.remove_prefix(1);
        std::uint32_t value = 0;
        for (auto const character : port) {
            if (!is_ascii_digit(character))
                return std::string("invalid port: invalid digit found in string");
            value = value * 10 + static_cast<std::uint32_t>(character - '0');
            // Testing after each digit means the value never exceeds 655359, far inside 32 bits.
            if (value > 65535)
                return std::string("invalid port: number too large to fit in target type");
        }
    }
    // The port has been judged by now, so a text with both a bad port and a bad host reports the
    // port.
    if (auto const failure = url_host_failure(host))
        return "invalid hostname: " + std::string(*failure);
    return std::nullopt;
}

} // namespace tarn_core::validation::detail

/*
 * Finds the character set named in a Content-Type value and converts bytes from that set to UTF-8.
 * The two steps are independent: the name found by the first can be passed to the second, which
 * also accepts the empty name that "charset=" yields and treats it as UTF-8. Conversion goes
 * through iconv in chunks, and bad input costs a replacement character instead of failing the
 * whole text.
 */
#include "text/charset.hpp"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace vela_notebook::text {

namespace {

    // Works on ASCII only, so the result does not depend on the process locale.
    char lower_ascii(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    std::string lower(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
        return out;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // Owns an open iconv handle and closes it on each way out of decode_charset, exceptions
    // included. It is not copyable because a second owner would close the handle twice.
    class Converter {
    public:
        explicit Converter(iconv_t handle)
            : m_handle(handle)
        {
        }
        Converter(Converter const&) = delete;
        Converter& operator=(Converter const&) = delete;
        ~Converter() { iconv_close(m_handle); }
        [[nodiscard]] iconv_t handle() const { return m_handle; }

    private:
        iconv_t m_handle;
    };

} // namespace

std::optional<std::string> content_type_charset(std::string_view content_type)
{
    // What stands before the first ";" is the media type and is skipped; position is the index of
    // the ";" that opens the current parameter.
    auto position = content_type.find(';');
    while (position != std::string_view::npos) {
        auto rest = content_type.substr(position + 1);
        auto const next = rest.find(';');
        auto const parameter = trim(rest.substr(0, next));
        auto const equals = parameter.find('=');
        if (equals != std::string_view::npos && lower(trim(parameter.substr(0, equals))) == "charset") {
            auto value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // next counts from the start of rest, so it is shifted back: in "text/html; a=b;
        // charset=x" the first ";" is at 9 and next is 4, which gives 9 + 1 + 4 = 14.
        position = next == std::string_view::npos ? next : position + 1 + next;
    }
    return std::nullopt;
}

Result<std::string> decode_charset(std::string_view bytes, std::string_view charset)
{
    auto const name = lower(charset);
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii")
        return std::string(bytes);
    auto const handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return error::notebook_error("unsupported charset `" + std::string(charset) + "`");
    Converter const converter(handle);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::string buffer(4096, '\0');
    // iconv's interface takes non-const input pointers but does not write through them.
    auto* input = const_cast<char*>(bytes.data());
    // iconv advances input and lowers input_left itself, so each round goes on where the last one
    // stopped.
    auto input_left = bytes.size();
    while (input_left > 0) {
        auto* output = buffer.data();
        auto output_left = buffer.size();
        auto const converted = iconv(converter.handle(), &input, &input_left, &output, &output_left);
        out.append(buffer.data(), buffer.size() - output_left);
        if (converted != static_cast<std::size_t>(-1))
            continue;
        // The buffer was full, which is no fault of the input; its content is already in out, and
        // the next round starts with an empty buffer.
        if (errno == E2BIG)
            continue;
        // An invalid or truncated sequence: one replacement character, then go on after its first byte.
        out.append("\xEF\xBF\xBD");
        ++input;
        --input_left;
        // Puts the converter back into its initial shift state, so that the bad bytes do not
        // affect how the following ones are read.
        iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace vela_notebook::text

/*
 * Converts text between UTF-8 and the engine's UTF-16 strings, and wraps the engine calls that
 * read a property, call a function or turn a value into text. Going in, the `String` constructor
 * takes one code point at a time from `decode_utf8`; coming out, `to_utf8` joins surrogate pairs
 * again. Malformed text never fails in either direction: it is replaced on the way in and escaped
 * on the way out. Engine strings made here are held in a `String`, so each is released on every
 * return path. Exceptions go to the caller, except in `value_text`, which drops them.
 */
#include "jsc.hpp"

#include <platform/base/text/utf8.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace platform::javascript::jsc {

namespace {

    void append_escaped_unit(std::string& output, std::uint16_t unit)
    {
        static constexpr char digits[] = "0123456789abcdef";
        output += "\\u";
        // Takes the highest four bits first and always writes four digits: 0xD83D gives d, 8, 3,
        // d.
        for (int shift = 12; shift >= 0; shift -= 4)
            output.push_back(digits[(unit >> shift) & 0xF]);
    }

    // The code point at `text[index]` and its length in bytes; invalid sequences give U+FFFD over one byte.
    std::pair<std::uint32_t, std::size_t> decode_utf8(std::string_view text, std::size_t index)
    {
        constexpr std::uint32_t replacement = 0xFFFD;
        auto const lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80)
            return { lead, 1 };
        std::size_t length = 0;
        std::uint32_t code_point = 0;
        // The smallest code point that needs this many bytes, used below to reject overlong forms.
        std::uint32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code_point = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code_point = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code_point = lead & 0x07, minimum = 0x10000;
        } else {
            return { replacement, 1 };
        }
        // A sequence cut off by the end of the text consumes only its lead byte; the bytes left
        // over are then decoded, and replaced, one by one.
        if (index + length > text.size())
            return { replacement, 1 };
        for (std::size_t i = 1; i < length; ++i) {
            auto const continuation = static_cast<unsigned char>(text[index + i]);
            if ((continuation & 0xC0) != 0x80)
                return { replacement, 1 };
            code_point = (code_point << 6) | (continuation & 0x3F);
        }
        // Well-formed bits can still spell a forbidden value: C0 80 decodes to 0, below the
        // minimum of 0x80, and ED A0 80 decodes to the surrogate 0xD800.
        if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            return { replacement, 1 };
        return { code_point, length };
    }

} // namespace

String::String(std::string_view utf8)
{
    std::vector<JSChar> units;
    // Enough for any input, since no sequence gives more units than it has bytes: four bytes give
    // two units, and a bad byte gives one.
    units.reserve(utf8.size());
    for (std::size_t index = 0; index < utf8.size();) {
        auto const [code_point, length] = decode_utf8(utf8, index);
        index += length;
        if (code_point < 0x10000) {
            units.push_back(static_cast<JSChar>(code_point));
            continue;
        }
        // Above 0xFFFF the offset's upper ten bits go into the high surrogate and its lower ten
        // into the low one: U+1F600 has offset 0xF600 and becomes D83D DE00.
        auto const offset = code_point - 0x10000;
        units.push_back(static_cast<JSChar>(0xD800 + (offset >> 10)));
        units.push_back(static_cast<JSChar>(0xDC00 + (offset & 0x3FF)));
    }
    // The engine copies the units, so the vector may go; the new string belongs to this object and
    // is released by its destructor.
    m_string = JSStringCreateWithCharacters(units.data(), units.size());
}

std::string to_utf8(JSStringRef string)
{
    auto const* units = JSStringGetCharactersPtr(string);
    auto const count = JSStringGetLength(string);
    std::string output;
    output.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::uint16_t const unit = units[index];
        bool const high = unit >= 0xD800 && unit <= 0xDBFF;
        bool const low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && index + 1 < count && units[index + 1] >= 0xDC00 && units[index + 1] <= 0xDFFF) {
            // Reverses the split made in the constructor: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600.
            std::uint32_t const code_point = 0x10000 + ((unit - 0xD800u) << 10) + (units[index + 1] - 0xDC00u);
            platform::base::text::append_utf8(output, code_point);
            // Steps over the low half, which would otherwise be seen as unpaired and escaped on
            // the next turn.
            ++index;
        } else if (high || low) {
            append_escaped_unit(output, unit);
        } else {
            platform::base::text::append_utf8(output, unit);
        }
    }
    return output;
}

std::string value_text(JSContextRef context, JSValueRef value)
{
    JSValueRef exception = nullptr;
    // For an object this can run the script's own `toString`, which may throw; the result is then
    // null and the exception is dropped.
    String text(JSValueToStringCopy(context, value, &exception));
    if (!text)
        return {};
    return to_utf8(text.get());
}

JSValueRef get_property(JSContextRef context, JSObjectRef object, char const* name, JSValueRef* exception)
{
    String const key(name);
    return JSObjectGetProperty(context, object, key.get(), exception);
}

JSValueRef call(
    JSContextRef context, JSObjectRef function, std::initializer_list<JSValueRef> arguments, JSValueRef* exception)
{
    // With a null receiver the engine uses the global object as `this`. `exception` is written
    // only on a throw, so callers must set it to null first.
    return JSObjectCallAsFunction(context, function, nullptr, arguments.size(), arguments.begin(), exception);
}

} // namespace platform::javascript::jsc
